// Themes, the update notice and the language dialog in the built interface.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BASE_URL, launchBrowser, openApp, quietPage } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { contrastProbe } from './probes';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const rootBackground = (page: Page) => page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--bg-root').trim());

/** The app in dark mode, where each theme's own background shows (light mode overrides it). */
async function openDark(): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ colorScheme: 'dark' });
  context.setDefaultTimeout(HANG_LIMIT_MS);
  const page = await context.newPage();
  await page.goto(BASE_URL, { timeout: HANG_LIMIT_MS });
  return { context, page };
}

/** Stores a custom theme as the chosen one and loads the page again with it. */
async function startWithCustomTheme(page: Page, theme: { id: string; name: string; description: string; css: string }) {
  await page.evaluate((t) => {
    localStorage.setItem('rizurazede-custom-themes', JSON.stringify([t]));
    localStorage.setItem('rizurazede-theme', t.id);
    localStorage.setItem('rizurazede-theme-custom', 'true');
  }, theme);
  await page.reload();
}

async function openFileTile(page: Page, title: string) {
  await page.click('button[title="File"]');
  await page.locator('.file-tile', { hasText: title }).click();
}

describe('themes', () => {
  it('each built-in theme changes the page colours and survives a reload', async () => {
    const { context, page } = await openDark();
    const seen = new Map<string, string>();
    for (const name of ['Ocean Blue', 'Sunset Orange', 'Jade Green', 'Dark High Contrast', 'Black & White', 'Default']) {
      await openFileTile(page, 'Select Theme');
      await page.locator('.theme-card', { hasText: name }).click();
      await page.waitForFunction(() => !document.querySelector('.modal-overlay'));
      await page.waitForFunction(() => (document.querySelector('link[data-theme]') as HTMLLinkElement | null)?.sheet);
      seen.set(name, await rootBackground(page));
    }
    const look = await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--btn-help-bg').trim());
    expect(look).toBe('#d9f7d9');
    expect(new Set(seen.values()).size).toBe(5); // both black themes share a black background
    expect(seen.get('Dark High Contrast')).toBe('#000000');
    expect(seen.get('Ocean Blue')).toBe('#1a2332');
    await openFileTile(page, 'Select Theme');
    await page.locator('.theme-card', { hasText: 'Jade Green' }).click();
    await page.reload();
    await page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--bg-root').trim() === '#1a2e1a');
    await context.close();
  });

  it('imports a custom theme that stays after a reload; a hostile sheet is refused; a stale one falls back', async () => {
    const { context, page } = await openDark();
    await openFileTile(page, 'Select Theme');
    await page.click('.btn-import');
    const form = page.locator('.import-theme-modal');
    await form.locator('input').first().fill('Night Owl');
    await form.locator('textarea').fill(':root { --bg-root: #010203; } body { background: url(http://127.0.0.1:9/k) }');
    await form.locator('button', { hasText: 'Import Theme' }).click();
    expect(await form.locator('.import-error').textContent()).toMatch(/not allowed/);
    expect(await page.evaluate(() => localStorage.getItem('rizurazede-custom-themes'))).toBeNull();

    await form.locator('textarea').fill(':root { --bg-root: #010203; }');
    await form.locator('button', { hasText: 'Import Theme' }).click();
    await page.waitForFunction(() => !document.querySelector('.modal-overlay'));
    expect(await rootBackground(page)).toBe('#010203');
    await page.reload();
    await page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--bg-root').trim() === '#010203');

    await page.evaluate(() => localStorage.setItem('rizurazede-custom-themes', '[]'));
    await page.reload();
    await page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--bg-root').trim() === '#242424');
    expect(await page.evaluate(() => localStorage.getItem('rizurazede-theme'))).toBe('night-owl');
    await context.close();
  });
});

describe('imported themes the web view would mishandle', () => {
  it.each([
    ['@import url(http://127.0.0.1:9/a.css);'],
    ['@\\69mport "http://127.0.0.1:9/a.css";'],
  ])('%s is refused with the message, and nothing is stored', async (rule) => {
    const { context, page } = await openDark();
    await openFileTile(page, 'Select Theme');
    await page.click('.btn-import');
    const form = page.locator('.import-theme-modal');
    await form.locator('input').first().fill('Imports');
    await form.locator('textarea').fill(`${rule}\n:root { --bg-root: #010203; }`);
    await form.locator('button', { hasText: 'Import Theme' }).click();
    expect(await form.locator('.import-error').textContent()).toMatch(/@import, .* not allowed/);
    expect(await page.evaluate(() => localStorage.getItem('rizurazede-custom-themes'))).toBeNull();
    await context.close();
  });

  // Themes stored before their size was checked: each start read them again.
  const chain = Array.from({ length: 7400 }, (_, i) => `--v${i + 1}: var(--v${i});`).join(' ');
  const colours = Array.from({ length: 200_000 }, (_, i) => `--${i.toString(36)}:#${(i * 83).toString(16).padStart(6, '0').slice(-6)};`).join('');
  it.each([
    ['a 170 KB chain of references', `:root { --bg-root: #010203; --v0: var(--nowhere); ${chain} }`, 'declares more than 2000 variables'],
    ['200,000 colours', `:root { --bg-root: #010203; ${colours} }`, 'is larger than 256 KB'],
  ])('a stored theme of %s: the start shows the default theme and says which limit it passed', async (_, css, limit) => {
    const { context, page } = await openDark();
    // Every notice as it appears: one may be gone again before a slow page is read.
    await context.addInitScript(() => {
      const seen: string[] = ((window as unknown as { notices: string[] }).notices = []);
      new MutationObserver(() => {
        for (const el of document.querySelectorAll('.toast-message:not([data-seen])')) {
          el.setAttribute('data-seen', '');
          seen.push(el.textContent ?? '');
        }
      }).observe(document, { childList: true, subtree: true });
    });
    const notices = (count: number) =>
      page
        .waitForFunction((n) => (window as unknown as { notices: string[] }).notices.length >= n, count)
        .then(() => page.evaluate(() => (window as unknown as { notices: string[] }).notices));
    await startWithCustomTheme(page, { id: 'huge', name: 'Huge', description: '', css });
    const told = `The custom theme "Huge" ${limit} and was not applied: the default theme is used.`;
    expect(await notices(1)).toEqual([told]);
    await page.waitForFunction(() => (document.querySelector('link[data-theme]') as HTMLLinkElement | null)?.sheet);
    // The default sheet may still be loading when the notice shows: wait for its colours.
    await expect.poll(() => rootBackground(page), { timeout: HANG_LIMIT_MS }).toBe('#242424');
    expect(await page.evaluate(() => [localStorage.getItem('rizurazede-theme'), localStorage.getItem('rizurazede-theme-custom')])).toEqual(['default', 'false']);

    // Still listed, so it can be deleted; choosing it again gives the notice again.
    await openFileTile(page, 'Select Theme');
    await page.locator('.theme-card', { hasText: 'Huge' }).click();
    expect(await notices(2)).toEqual([told, told]);
    await expect.poll(() => rootBackground(page), { timeout: HANG_LIMIT_MS }).toBe('#242424');
    await context.close();
  });
});

describe('an imported theme that is hard to read', () => {
  it.each([
    ['leaves out every variable but one', ':root { --bg-root: #010203; }'],
    ['draws its dialogs white on white', ':root { --bg-root: #010203; --bg-modal: #ffffff; --color-text-modal: #fefefe; --bg-card: #ffffff; --color-text-muted: #ffffff; }'],
  ])('one that %s keeps the theme dialog readable, and the default colours fill its gaps', async (_, css) => {
    const { context, page } = await openDark();
    await startWithCustomTheme(page, { id: 'rough', name: 'Rough', description: 'Rough draft', css });
    await page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--bg-root').trim() === '#010203');
    await openFileTile(page, 'Select Theme');
    await page.waitForSelector('.theme-card:has-text("Rough")');
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    const pairs = await page.evaluate(contrastProbe, { scope: '.theme-modal', skip: '' });
    expect(pairs.length).toBeGreaterThan(10);
    expect(pairs.filter((p) => p.ratio < 4.5)).toEqual([]);
    expect(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--btn-help-bg').trim())).toBe('#d9f7d9');
    await page.locator('.theme-card', { hasText: 'Ocean Blue' }).click();
    await page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--bg-root').trim() === '#1a2332');
    await context.close();
  });
});

describe('update check', () => {
  const cases: Array<[string, string | null, boolean]> = [
    ['newer', '{"version":"v2.2.0","date":"Mon, 01 Jan 2027"}', true],
    ['same', '{"version":"2.1.1"}', false],
    ['older', '{"version":"2.0.9"}', false],
    ['malformed', '<html>', false],
    ['unreachable', null, false],
  ];
  it.each(cases)('a %s release record', async (_, body, opens) => {
    const context = await browser.newContext();
    context.setDefaultTimeout(HANG_LIMIT_MS);
    await context.route('**/release/latest.json', (route) =>
      body === null ? route.abort('connectionrefused') : route.fulfill({ status: 200, contentType: 'application/json', body }),
    );
    const page = await context.newPage();
    const quiet = quietPage(page);
    const fetched = page.waitForRequest('**/release/latest.json').catch(() => null);
    await page.goto(BASE_URL);
    await fetched;
    const notice = page.locator('.update-modal');
    if (opens) await notice.waitFor();
    else await quiet();
    expect(await notice.count()).toBe(opens ? 1 : 0);
    if (opens) {
      expect(await notice.textContent()).toContain('v2.2.0');
      expect(await notice.textContent()).toContain('Build Date: Mon, 01 Jan 2027');
      await notice.locator('button', { hasText: 'Continue' }).click();
      await expect.poll(() => page.locator('.update-modal').count()).toBe(0);
    }
    await context.close();
  });
});

describe('language dialog', () => {
  it('switches the language live and imports a custom table', async () => {
    const { context, page } = await openApp(browser);
    await openFileTile(page, 'Select Language');
    await page.locator('.theme-card', { hasText: 'German (DE)' }).first().click();
    await page.waitForFunction(() => document.querySelector('.view-mode-btn')?.textContent?.trim() === 'Geteilte Ansicht');

    await page.click('button[title="Datei"]');
    await page.locator('.file-tile').nth(5).click(); // Sprache
    await page.click('.language-modal .btn-import');
    const importButton = page.locator('.language-modal .btn.primary');
    expect(await importButton.isDisabled()).toBe(true);
    const inputs = page.locator('.language-modal .modal-input');
    await inputs.nth(0).fill('xx');
    await inputs.nth(1).fill('Pirate');
    await inputs.nth(2).fill('{"menu":{"view_split":"Both Sails"}}');
    await importButton.click();
    await page.waitForFunction(() => document.querySelector('.view-mode-btn')?.textContent?.trim() === 'Both Sails');
    expect(await page.locator('.language-modal .theme-card.theme-active').textContent()).toContain('Pirate (XX)');
    await context.close();
  });
});
