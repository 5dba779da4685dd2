import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, openApp } from './browser';
import { BUILTIN_LANGUAGES } from '../src/i18n/languages';
import { VIEW_MODE_LABEL_KEY } from '../src/app/viewMode';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const tables = import.meta.glob<Record<string, unknown>>('../src/locales/*.json', { eager: true, import: 'default' });
const tableOf = (code: string) => tables[`../src/locales/${code}.json`];

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

it('a stored language choice shows the interface in that language after a reload', async () => {
  const { context, page } = await openApp(browser);
  expect((await page.locator('.view-mode-btn').textContent())?.trim()).toBe('Split View');
  await page.evaluate(() => localStorage.setItem('rizurazede-language', 'de'));
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.view-mode-btn')?.textContent?.trim() === 'Geteilte Ansicht');
  await context.close();
});

it('in a 1600 px window the top row stands on one line, no label wrapped or cut, in every built-in language and view mode', async () => {
  const { context, page } = await openApp(browser);
  await page.setViewportSize({ width: 1600, height: 900 });
  const TOP_ROW = '.menubar > button, .menubar > .dropdown-container > button';
  // The tops of the row's buttons (one value when they share a line), and the buttons whose label
  // is cut without the whole of it in their title.
  const layout = () =>
    page.evaluate((css) => {
      const buttons = [...document.querySelectorAll<HTMLElement>(css)];
      return {
        // A button under the pointer is lifted by a transform, which may still be easing back.
        tops: [...new Set(buttons.map((b) => Math.round(b.getBoundingClientRect().top - new DOMMatrix(getComputedStyle(b).transform).m42)))],
        cut: buttons.filter((b) => b.scrollWidth > b.clientWidth && b.title !== b.textContent!.trim()).map((b) => b.textContent!.trim()),
      };
    }, TOP_ROW);
  // The labels (text nodes) of the top row that break over more than one line.
  const wrapped = () =>
    page.evaluate((css) =>
      [...document.querySelectorAll(css)].flatMap((button) => {
        const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
        const broken: string[] = [];
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(n);
          const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (lines.size > 1) broken.push(n.textContent!.trim());
        }
        return broken;
      }),
    TOP_ROW);
  for (const { code } of BUILTIN_LANGUAGES) {
    const labels = Object.values(VIEW_MODE_LABEL_KEY).map((key) => key.split('.').reduce<unknown>((node, name) => (node as Record<string, unknown>)[name], tableOf(code)));
    await page.evaluate((c) => localStorage.setItem('rizurazede-language', c), code);
    await page.reload();
    for (const label of labels) {
      await page.waitForFunction((l) => document.querySelector('.view-mode-btn')?.textContent?.trim() === l, label);
      // The row as it settles: a button the pointer just left may still be easing back from its
      // hover style, which on a busy machine can be caught in the middle.
      await expect
        .poll(async () => ({ ...(await layout()), wrapped: await wrapped() }), { timeout: HANG_LIMIT_MS, message: `${code}: ${label}` })
        .toEqual({ tops: [expect.any(Number)], cut: [], wrapped: [] });
      await page.click('.view-mode-btn');
      // The pointer leaves the row: a button under it is lifted by a pixel.
      await page.mouse.move(1, 890);
    }
  }
  await context.close();
});
