import { afterEach, describe, expect, it } from 'vitest';
import { isDesktopApp } from './bridge';
import { pageGlobals } from './globals';

// Vitest exposes the page's jsdom instance, which can move the page to another address.
const dom = (globalThis as unknown as { jsdom: { reconfigure(o: { url: string }): void } }).jsdom;
const GLOBALS = ['__RIZU__', '__RIZU_INTERNALS__', '__RIZU_IPC__'] as const;

describe('isDesktopApp', () => {
  afterEach(() => {
    for (const name of GLOBALS) delete pageGlobals()![name];
    dom.reconfigure({ url: 'http://127.0.0.1:4317/' });
  });

  it('is false in a page served from a web server', () => {
    dom.reconfigure({ url: 'http://127.0.0.1:4317/' });
    expect(isDesktopApp()).toBe(false);
  });

  it.each(GLOBALS)('is true when the shell global %s is defined (any value)', (name) => {
    pageGlobals()![name] = null as never;
    expect(isDesktopApp()).toBe(true);
  });

  it.each(['rizu://localhost/index.html', 'http://rizu.localhost/', 'http://rizu/'])(
    'is true for a page loaded from %s',
    (url) => {
      dom.reconfigure({ url });
      expect(isDesktopApp()).toBe(true);
    },
  );
});
