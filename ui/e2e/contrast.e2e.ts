// Readable text in every built-in theme, light and dark: each text of the bars, the dialogs the
// bars open (with their tiles), toasts and menus has a contrast of at least 4.5:1 with what lies
// behind it, measured from the colours chromium computes.
import fs from 'node:fs';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BASE_URL, launchBrowser } from './browser';
import { contrastProbe, type ContrastPair } from './probes';

export const MIN_CONTRAST = 4.5;
const THEMES = fs
  .readdirSync(path.resolve(__dirname, '..', 'public', 'themes'))
  .filter((f) => f.endsWith('.css'))
  .map((f) => f.slice(0, -4));

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const PANES = '#editor-textarea, #preview-content';

async function measure(page: Page, scope: string, skip = PANES): Promise<ContrastPair[]> {
  return page.evaluate(contrastProbe, { scope, skip });
}

/** Every dialog the two rows of buttons open, measured while it is open. */
async function dialogsOfTheBars(page: Page): Promise<{ opener: string; pairs: ContrastPair[] }[]> {
  const out: { opener: string; pairs: ContrastPair[] }[] = [];
  const openers = await page.$$eval('.menubar button, .menubar-bottom button', (all) =>
    all.map((b) => b.textContent?.trim() ?? '').filter((t) => t && !/^(Undo|Redo|Split View|Edit Mode|Preview Mode)$/.test(t)),
  );
  for (const opener of openers) {
    const button = page.locator('.menubar button, .menubar-bottom button', { hasText: opener }).first();
    if (!(await button.count())) continue;
    await button.click();
    const opened = await page
      .waitForSelector('.modal-overlay', { timeout: 500 })
      .then(() => true)
      .catch(() => false);
    if (!opened) continue;
    await page.waitForTimeout(350); // entrance animations end
    out.push({ opener, pairs: await measure(page, '.modal-overlay', '') });
    await page.keyboard.press('Escape');
    if (await page.locator('.modal-overlay').count()) await page.mouse.click(3, 3);
    await page.waitForSelector('.modal-overlay', { state: 'detached', timeout: 3_000 });
  }
  return out;
}

describe('contrast of the built-in themes', () => {
  it.each(THEMES.flatMap((theme) => (['dark', 'light'] as const).map((scheme) => [theme, scheme] as const)))(
    'theme %s in %s mode: every text of bars, dialogs, tiles, toasts and menus reaches 4.5:1',
    async (theme, scheme) => {
      const context = await browser.newContext({ colorScheme: scheme });
      context.setDefaultTimeout(10_000);
      await context.addInitScript((id) => {
        localStorage.setItem('rizurazede-theme', id);
        localStorage.setItem('rizurazede-theme-custom', 'false');
      }, theme);
      const page = await context.newPage();
      try {
        await page.goto(BASE_URL, { timeout: 20_000 });
        await page.waitForSelector('#editor-textarea');
        await page.waitForFunction(
          (id) => Array.from(document.styleSheets).some((s) => s.href?.includes(`themes/${id}.css`)),
          theme,
        );
        const surfaces: { surface: string; pairs: ContrastPair[] }[] = [];
        surfaces.push({ surface: 'bars', pairs: await measure(page, '#root', `${PANES}, .modal-overlay, .toast-container`) });
        for (const d of await dialogsOfTheBars(page)) surfaces.push({ surface: `dialog of ${d.opener}`, pairs: d.pairs });

        // A toast: Save with no file open says so.
        await page.locator('#editor-textarea').focus();
        await page.keyboard.press('Control+s');
        await page.waitForSelector('.toast', { timeout: 3_000 });
        // The other kinds of toast, drawn by the same style sheet beside the real one.
        await page.evaluate(() => {
          const shown = document.querySelector('.toast')!;
          for (const kind of ['success', 'error', 'warning']) {
            const copy = shown.cloneNode(true) as HTMLElement;
            copy.className = `toast toast-${kind}`;
            copy.querySelector('.toast-message')!.textContent = `A ${kind} toast`;
            shown.parentElement!.appendChild(copy);
          }
        });
        await page.waitForTimeout(350);
        surfaces.push({ surface: 'toasts', pairs: await measure(page, '.toast-container', '') });

        // The editor's context menu.
        await page.locator('#editor-textarea').click({ button: 'right' });
        const menu = await page
          .waitForSelector('[class*="context-menu"]', { timeout: 1_500 })
          .then(() => true)
          .catch(() => false);
        if (menu) surfaces.push({ surface: 'context menu', pairs: await measure(page, '[class*="context-menu"]', '') });

        const measured = surfaces.reduce((n, s) => n + s.pairs.length, 0);
        expect(measured).toBeGreaterThan(20);
        expect(surfaces.some((s) => s.surface.startsWith('dialog of File'))).toBe(true);
        const poor = surfaces.flatMap((s) =>
          s.pairs.filter((p) => p.ratio < MIN_CONTRAST).map((p) => `${s.surface}: "${p.text}" ${p.colour} on ${p.background} = ${p.ratio} (${p.where})`),
        );
        expect(poor).toEqual([]);
      } finally {
        await context.close();
      }
    },
  );
});
