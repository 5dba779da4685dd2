// The real window on first contact: it fits the screen it opens on, a clean start leaves the
// web view nothing preloaded and unused, and Escape closes the open dialog.
import { afterEach, describe, expect, it } from 'vitest';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { driverCall, type Session } from './driver';
import { startScreen, type Screen } from './screen';

let app: DesktopApp | undefined;
let screen: Screen | undefined;

afterEach(async () => {
  await app?.stop();
  app = undefined;
  screen?.stop();
  screen = undefined;
});

async function start(env: Record<string, string> = {}): Promise<Session> {
  app = await launchDesktop({ env });
  await app.session.setScriptTimeout(10_000);
  await waitForPage(app.session);
  await app.session.waitFor('the editor', () => app!.session.execute<boolean>("return !!document.querySelector('.cm-content');"));
  return app.session;
}

const pressEscape = (s: Session) =>
  driverCall('POST', `${s.server}/session/${s.id}/actions`, {
    actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
  });

const dialogOpen = (s: Session) => s.execute<boolean>("return !!document.querySelector('.modal-overlay');");

describe('the window on first contact', () => {
  it.each([
    { screen: [1600, 800], size: [1600, 800] },
    { screen: [2560, 1440], size: [1850, 900] },
  ])('on a $screen.0 by $screen.1 screen it opens at $size.0 by $size.1', async ({ screen: [w, h], size }) => {
    screen = await startScreen(w, h);
    const s = await start({ DISPLAY: screen.display });
    const rect = await s.windowRect();
    expect([rect.width, rect.height]).toEqual(size);
    expect(rect.x + rect.width).toBeLessThanOrEqual(w);
    expect(rect.y + rect.height).toBeLessThanOrEqual(h);
  });

  it('a clean start preloads nothing it does not use', async () => {
    const s = await start({ RIZU_CONSOLE: '1' });
    // The start-up's own loading is over once the list of fetched files holds still.
    let last = -1;
    await s.waitFor('the start-up loads to settle', async () => {
      const count = await s.execute<number>("return performance.getEntriesByType('resource').length;");
      const still = count === last;
      last = count;
      return still;
    }, 30_000, 500);
    expect(await s.execute<string[]>("return [...document.querySelectorAll('link[rel=modulepreload], link[rel=preload]')].map((l) => l.href);")).toEqual([]);
    expect(app!.driver.log()).not.toMatch(/preloaded/i);
  });

  it('Escape closes the open dialog and the editor has the keyboard again; a dialog that closes only by its buttons stays', async () => {
    const s = await start();
    const editorFocused = () => s.execute<boolean>("return !!document.activeElement?.closest('.cm-content');");
    const openers: Array<[string, string]> = [
      ['.menubar button[title="File"]', 'click'],
      ['.menubar button[title="Exports"]', 'click'],
      ['.menubar-bottom button[title="Extra"]', 'mousedown'],
      ['.menubar-bottom button[title="Symbol Options"]', 'mousedown'],
    ];
    for (const [css, how] of openers) {
      await s.execute(
        `const b = document.querySelector(arguments[0]);
         for (const type of arguments[1] === 'click' ? ['mousedown', 'mouseup', 'click'] : ['mousedown']) b.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));`,
        [css, how],
      );
      await s.waitFor(`the dialog of ${css}`, () => dialogOpen(s));
      await pressEscape(s);
      await s.waitFor(`the dialog of ${css} to close`, async () => !(await dialogOpen(s)));
      await s.waitFor('the editor to have the focus', editorFocused);
    }
    // The Gantt generator opens from the Extra dialog and closes only by its buttons.
    await s.execute(
      `document.querySelector('.menubar-bottom button[title="Extra"]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));`,
    );
    await s.waitFor('the Extra dialog', () =>
      s.execute<boolean>(
        `const tile = [...document.querySelectorAll('.modal-overlay button')].find((b) => b.textContent.includes('Auto Gantt'));
         tile?.click();
         return !!document.querySelector('.gantt-generator');`,
      ),
    );
    await pressEscape(s);
    await s.execute('return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));');
    expect(await s.execute<boolean>("return !!document.querySelector('.gantt-generator');")).toBe(true);
  });
});
