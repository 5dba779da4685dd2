import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { BASE_URL, launchBrowser, openApp } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe('root layout in the browser', () => {
  it('cycles the three view modes with their container and pane classes', async () => {
    const { context, page } = await openApp(browser);
    const state = () =>
      page.evaluate(() => ({
        container: document.querySelector('[class^="editor-preview-container"]')?.className,
        // the pane that holds the editing element carries the layout class
        editor: document.getElementById('editor-textarea')?.closest('.cm-editor')?.className ?? null,
        preview: document.getElementById('preview-content')?.className ?? null,
        label: document.querySelector('.view-mode-btn')?.textContent?.trim(),
      }));
    expect(await state()).toMatchObject({
      container: 'editor-preview-container-parallel',
      editor: expect.stringContaining('textarea-parallel'),
      preview: expect.stringContaining('preview-parallel'),
      label: 'Split View',
    });
    await page.click('.view-mode-btn');
    expect(await state()).toMatchObject({
      container: 'editor-preview-container-horizontal',
      editor: expect.stringContaining('textarea-horizontal-full'),
      preview: null,
      label: 'Edit Mode',
    });
    await page.click('.view-mode-btn');
    expect(await state()).toMatchObject({
      container: 'editor-preview-container-parallel',
      editor: null,
      preview: expect.stringContaining('preview-horizontal-full'),
      label: 'Preview Mode',
    });
    await page.click('.view-mode-btn');
    expect((await state()).label).toBe('Split View');
    await context.close();
  });

  it('Ctrl+S with no file open shows the info toast and Ctrl+Shift+S does nothing', async () => {
    const { context, page } = await openApp(browser);
    await page.click('#editor-textarea');
    // Keys are handled in order: once Ctrl+S's toast shows, Ctrl+Shift+S has had its turn.
    await page.keyboard.press('Control+Shift+S');
    await page.keyboard.press('Control+s');
    const toast = page.locator('.toast.toast-info .toast-message');
    await toast.waitFor();
    expect(await page.locator('.toast').count()).toBe(1);
    expect(await toast.textContent()).toBe('No file is currently open. Use "Save As" to save to a new file.');
    await context.close();
  });

  it('the File dialog shows its three sections and ten tiles in order and closes on the footer', async () => {
    const { context, page } = await openApp(browser);
    await page.click('.help-menubar-btn >> text=File');
    await page.locator('.file-tiles-section').first().waitFor();
    const sections = await page.$$eval('.file-tiles-section', (els) =>
      els.map((s) => ({
        title: s.querySelector('.file-tiles-section-title')?.textContent,
        tiles: Array.from(s.querySelectorAll('.file-tile-title')).map((x) => x.textContent),
      })),
    );
    expect(sections.map((s) => s.tiles.length)).toEqual([4, 3, 3]);
    expect(sections[0].tiles[0]).toBeTruthy();
    expect(sections[1].tiles[2]).toBe('APIConfig');
    await page.click('.file-modal .cancel-button');
    await expect.poll(() => page.locator('.file-modal').count()).toBe(0);
    await context.close();
  });

  it('at start loads neither the sign-in library nor the realtime-database SDK, which nothing has asked for', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const scripts: Promise<[string, string]>[] = [];
    page.on('response', (res) => {
      if (res.url().endsWith('.js')) scripts.push(res.text().then((body) => [res.url(), body], () => [res.url(), '']));
    });
    await page.goto(BASE_URL, { timeout: HANG_LIMIT_MS });
    await page.locator('#editor-textarea').waitFor();
    await page.waitForLoadState('networkidle');
    const loaded = await Promise.all(scripts);
    expect(loaded.length).toBeGreaterThan(3);
    const heavy = loaded.filter(([, body]) => body.includes('@azure/msal-browser') || body.includes('@firebase/database'));
    expect(heavy.map(([url]) => url)).toEqual([]);
    await context.close();
  });

  it('applies the stored default theme sheet before the first render', async () => {
    const { context, page } = await openApp(browser);
    const theme = await page.evaluate(() => ({
      body: document.body.getAttribute('data-theme'),
      link: document.querySelector('link[data-theme]')?.getAttribute('href'),
      bg: getComputedStyle(document.documentElement).getPropertyValue('--btn-help-bg').trim(),
    }));
    expect(theme).toEqual({ body: 'default', link: 'themes/default.css', bg: '#d9f7d9' });
    await context.close();
  });
});
