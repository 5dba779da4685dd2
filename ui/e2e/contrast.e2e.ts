// Readable text in every built-in theme, light and dark: each text of the bars, the dialogs the
// bars open (with their tiles), toasts and menus has a contrast of at least 4.5:1 with what lies
// behind it, measured from the colours chromium computes.
import fs from 'node:fs';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { BASE_URL, launchBrowser, quietPage, replaceEditorText } from './browser';
import { PREVIEW_SAMPLE } from './previewSample';
import { contrastProbe, diagramContrastProbe, optionContrastProbe, type ContrastPair } from './probes';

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

/** Entrance animations and transitions have ended: colours are final. */
const settled = (page: Page) =>
  page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), undefined, { polling: 20 });

/** A page of the program in `theme` (drawn dark to begin with), once the editor and the theme's sheet are there. */
async function themedPage(theme: string) {
  const context = await browser.newContext({ colorScheme: 'dark' });
  context.setDefaultTimeout(HANG_LIMIT_MS);
  await context.addInitScript((id) => {
    localStorage.setItem('rizurazede-theme', id);
    localStorage.setItem('rizurazede-theme-custom', 'false');
  }, theme);
  const page = await context.newPage();
  const quiet = quietPage(page);
  await page.goto(BASE_URL);
  await page.waitForSelector('#editor-textarea');
  await page.waitForFunction((id) => Array.from(document.styleSheets).some((s) => s.href?.includes(`themes/${id}.css`)), theme);
  return { context, page, quiet };
}

async function measure(page: Page, scope: string, skip = PANES): Promise<ContrastPair[]> {
  return page.evaluate(contrastProbe, { scope, skip });
}

// The buttons found to open a dialog, learnt in the first run; later runs press only those.
let dialogOpeners: string[] | null = null;

/**
 * Every dialog the two rows of buttons open, measured while it is open. The first run learns which
 * buttons open one: after each press it waits until the page has finished loading and drawing,
 * then looks. Later runs wait for the dialog of every such button, however long it takes.
 */
async function dialogsOfTheBars(page: Page, quiet: () => Promise<void>): Promise<{ opener: string; pairs: ContrastPair[] }[]> {
  const out: { opener: string; pairs: ContrastPair[] }[] = [];
  const openers =
    dialogOpeners ??
    (await page.$$eval('.menubar button, .menubar-bottom button', (all) =>
      all.map((b) => b.textContent?.trim() ?? '').filter((t) => t && !/^(Undo|Redo|Split View|Edit Mode|Preview Mode)$/.test(t)),
    ));
  const learning = dialogOpeners === null;
  for (const opener of openers) {
    const button = page.locator('.menubar button, .menubar-bottom button', { hasText: opener }).first();
    if (!(await button.count())) continue;
    await button.click();
    if (learning) {
      await quiet();
      if (!(await page.locator('.modal-overlay').count())) continue;
    }
    await page.waitForSelector('.modal-overlay');
    await settled(page);
    out.push({ opener, pairs: await measure(page, '.modal-overlay', '') });
    await closeDialog(page, quiet);
  }
  if (learning) dialogOpeners = out.map((d) => d.opener);
  return out;
}

/**
 * Closes the open dialog and waits until it has gone: Escape, and once the page has dealt with
 * that, a click beside the dialog if it is still there (a click sent while it closes would land
 * on whatever lies below).
 */
async function closeDialog(page: Page, quiet: () => Promise<void>): Promise<void> {
  await page.keyboard.press('Escape');
  await quiet();
  if (await page.locator('.modal-overlay').count()) await page.mouse.click(3, 3);
  await page.waitForSelector('.modal-overlay', { state: 'detached' });
}

/** Measures every surface of the page as it is drawn now. */
async function surfacesOf(page: Page, quiet: () => Promise<void>): Promise<{ surface: string; pairs: ContrastPair[] }[]> {
  const surfaces: { surface: string; pairs: ContrastPair[] }[] = [];
  surfaces.push({ surface: 'bars', pairs: await measure(page, '#root', `${PANES}, .modal-overlay, .toast-container`) });
  for (const d of await dialogsOfTheBars(page, quiet)) surfaces.push({ surface: `dialog of ${d.opener}`, pairs: d.pairs });

  // The KevoAI side panel, with a finished run's status box and a notice in its activity list.
  await page.locator('.menubar button', { hasText: 'KevoAI' }).first().click();
  await page.waitForSelector('.kevoai-panel-open');
  await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => (t as HTMLElement).click()));
  await page.locator('.kevoai-action', { hasText: 'Markdown Document' }).click();
  await page.waitForSelector('.kevoai-toast-list li');
  await settled(page);
  surfaces.push({ surface: 'KevoAI panel', pairs: await measure(page, '.kevoai-panel', '') });
  await page.locator('.kevoai-close').click();
  await page.waitForSelector('.kevoai-panel', { state: 'detached' });
  // KevoAI's API hosting dialog, opened from the File dialog.
  await page.locator('.menubar button', { hasText: 'File' }).first().click();
  await page.locator('.modal-overlay', { hasText: 'APIConfig' }).getByText('APIConfig', { exact: true }).click();
  await page.waitForSelector('.kevoai-config-modal');
  await settled(page);
  surfaces.push({ surface: 'KevoAI API hosting', pairs: await measure(page, '.modal-overlay', '') });
  await page.locator('.kevoai-config-modal > .btn.primary').click();
  await page.waitForSelector('.modal-overlay', { state: 'detached' });

  // The RoroDivoz panel with its local-library dialog, and the transfer dialog of the Extra dialog.
  await page.locator('.menubar button', { hasText: 'RoroDivoz' }).first().click();
  await page.waitForSelector('.rorodivoz-sidebar .rorodivoz-provider');
  await settled(page);
  surfaces.push({ surface: 'RoroDivoz panel', pairs: await measure(page, '.rorodivoz-sidebar', '.locallib-modal-overlay') });
  await page.locator('.rorodivoz-actions button', { hasText: 'New Library' }).click();
  await page.waitForSelector('.locallib-modal-content');
  await settled(page);
  surfaces.push({ surface: 'local-library dialog', pairs: await measure(page, '.locallib-modal-overlay', '') });
  await page.locator('.locallib-btn-secondary').click();
  await page.locator('.rorodivoz-close').click();
  await page.waitForSelector('.rorodivoz-sidebar', { state: 'detached' });
  await page.locator('.menubar-bottom button', { hasText: 'Extra' }).first().click();
  await page.locator('.modal-overlay').getByText('Transfer MD', { exact: true }).click();
  await page.waitForSelector('.transfer-md-modal .provider-option + .provider-option');
  await settled(page);
  surfaces.push({ surface: 'transfer dialog', pairs: await measure(page, '.modal-overlay', '') });
  await closeDialog(page, quiet);

  // A toast: Save with no file open says so.
  await page.locator('#editor-textarea').focus();
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.toast');
  // The other kinds of toast, drawn by the same style sheet beside the real one.
  await page.evaluate(() => {
    const shown = document.querySelector('.toast')!;
    for (const kind of ['success', 'error', 'warning']) {
      const copy = shown.cloneNode(true) as HTMLElement;
      copy.className = `toast toast-${kind} copied-toast`;
      copy.querySelector('.toast-message')!.textContent = `A ${kind} toast`;
      shown.parentElement!.appendChild(copy);
    }
  });
  await settled(page);
  surfaces.push({ surface: 'toasts', pairs: await measure(page, '.toast-container', '') });
  await page.evaluate(() => document.querySelectorAll('.copied-toast').forEach((t) => t.remove()));

  // The editor's context menu.
  await page.locator('#editor-textarea').click({ button: 'right' });
  await quiet();
  if (await page.locator('[class*="context-menu"]').count()) {
    surfaces.push({ surface: 'context menu', pairs: await measure(page, '[class*="context-menu"]', '') });
    await page.keyboard.press('Escape');
  }
  return surfaces;
}

describe('contrast of the built-in themes', () => {
  it.each(THEMES)('theme %s, dark and light: every text of bars, dialogs, tiles, toasts and menus reaches 4.5:1', async (theme) => {
    const { context, page, quiet } = await themedPage(theme);
    try {
      const poor: string[] = [];
      for (const scheme of ['dark', 'light'] as const) {
        await page.emulateMedia({ colorScheme: scheme });
        const surfaces = await surfacesOf(page, quiet);
        expect(surfaces.reduce((n, x) => n + x.pairs.length, 0)).toBeGreaterThan(20);
        expect(surfaces.some((x) => x.surface.startsWith('dialog of File'))).toBe(true);
        for (const kevoai of ['KevoAI panel', 'KevoAI API hosting', 'RoroDivoz panel', 'local-library dialog', 'transfer dialog']) {
          expect(surfaces.find((x) => x.surface === kevoai)?.pairs.length ?? 0).toBeGreaterThan(5);
        }
        for (const x of surfaces) {
          for (const p of x.pairs.filter((q) => q.ratio < MIN_CONTRAST)) {
            poor.push(`${scheme}, ${x.surface}: "${p.text}" ${p.colour} on ${p.background} = ${p.ratio} (${p.where})`);
          }
        }
      }
      expect(poor).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

export const MIN_RING_CONTRAST = 3;

/** The focus ring of each control that Tab reaches in `presses` presses. */
async function ringsOnTab(page: Page, presses: number): Promise<ContrastPair[]> {
  const out: ContrastPair[] = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    out.push(...(await page.evaluate(contrastProbe, { scope: '', skip: '', focusRing: true })));
  }
  return out;
}

describe('the keyboard focus in the built-in themes', () => {
  it.each(THEMES)('theme %s, dark and light: the focused control of the bars and of a dialog has a ring of 3:1 against what surrounds it', async (theme) => {
    const { context, page, quiet } = await themedPage(theme);
    try {
      const poor: string[] = [];
      let measured = 0;
      for (const scheme of ['dark', 'light'] as const) {
        await page.emulateMedia({ colorScheme: scheme });
        // The top row from its first button, then the File dialog's tiles and buttons.
        await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        const rings = await ringsOnTab(page, 10);
        await page.locator('.menubar button', { hasText: 'File' }).first().click();
        await page.waitForSelector('.modal-overlay');
        await settled(page);
        rings.push(...(await ringsOnTab(page, 12)));
        await closeDialog(page, quiet);
        measured += rings.length;
        for (const r of rings.filter((x) => x.ratio < MIN_RING_CONTRAST)) {
          poor.push(`${scheme}: "${r.text}" ring ${r.colour} on ${r.background} = ${r.ratio} (${r.where})`);
        }
      }
      expect(measured).toBeGreaterThan(30);
      expect(poor).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

// The preview of a document that holds each kind of block, and the option lists of a dialog.

describe('contrast of the preview and of option lists', () => {
  it.each(THEMES)('theme %s, dark and light: every text of the preview and of a dialog\'s option list reaches 4.5:1', async (theme) => {
    const { context, page } = await themedPage(theme);
    try {
      await replaceEditorText(page, PREVIEW_SAMPLE);
      await page.waitForFunction(() => document.querySelectorAll('#preview-content svg text, #preview-content svg .nodeLabel').length > 4, undefined, {
        timeout: HANG_LIMIT_MS,
      });
      await page.locator('.menubar-bottom button', { hasText: 'Extra' }).first().click();
      await page.locator('.modal-overlay').getByText('Auto Gantt', { exact: true }).click();
      await page.locator('.gantt-generator button', { hasText: 'Add Task' }).click();
      await settled(page);
      const poor: string[] = [];
      for (const scheme of ['dark', 'light'] as const) {
        await page.emulateMedia({ colorScheme: scheme });
        const text = await measure(page, '#preview-content', '#preview-content svg');
        const diagrams = await page.evaluate(diagramContrastProbe, { scope: '#preview-content' });
        const options = await page.evaluate(optionContrastProbe, { scope: '.modal-overlay' });
        const kinds = ['code.inline-code', 'pre', 'a', 'th', 'td', 'blockquote', 'li', 'section'];
        for (const kind of kinds) expect(text.some((p) => p.where.includes(kind)), `${kind} measured`).toBe(true);
        expect(diagrams.length).toBeGreaterThan(4);
        expect(options.length).toBeGreaterThan(1);
        for (const [surface, pairs] of [['preview', text], ['diagram', diagrams], ['option list', options]] as const) {
          for (const p of pairs.filter((q) => q.ratio < MIN_CONTRAST)) {
            poor.push(`${scheme}, ${surface}: "${p.text}" ${p.colour} on ${p.background} = ${p.ratio} (${p.where})`);
          }
        }
      }
      expect(poor).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
