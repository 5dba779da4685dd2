import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchBrowser, openApp } from './browser';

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
