import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

// Waiting for a condition gives up only where a hang is the one explanation: the libraries' default
// of one second is an ordinary step on a busy machine. A test that names its own limit keeps it.
configure({ asyncUtilTimeout: HANG_LIMIT_MS });
const waitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: HANG_LIMIT_MS, ...options })) as typeof vi.waitFor;

afterEach(() => cleanup());

// jsdom lays nothing out: ranges measure as empty, as elements do, so the editing surface's
// measuring finds no sizes instead of failing.
if (typeof Range !== 'undefined' && !Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}

// jsdom's style sheets cannot be filled from text; its own parser, through a style element that
// is in the document for the moment of parsing, stands in for the web view's.
if (typeof CSSStyleSheet !== 'undefined' && typeof CSSStyleSheet.prototype.replaceSync !== 'function') {
  CSSStyleSheet.prototype.replaceSync = function replaceSync(this: CSSStyleSheet, text: string) {
    const style = document.createElement('style');
    style.textContent = text;
    document.head.appendChild(style);
    const rules = Array.from(style.sheet?.cssRules ?? []);
    style.remove();
    while (this.cssRules.length) this.deleteRule(0);
    for (const rule of rules) this.insertRule(rule.cssText, this.cssRules.length);
  };
}
