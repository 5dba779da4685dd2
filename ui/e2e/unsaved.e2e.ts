// Leaving the page with unsaved changes: the browser asks first (beforeunload); with nothing
// unsaved the page goes without a question.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

/** Closes the page as a tab close does; answers whether the browser asked before unloading. */
async function closeAsks(type: string | null): Promise<boolean> {
  const { context, page } = await openApp(browser);
  try {
    await page.waitForSelector('#editor-textarea');
    await page.click('#editor-textarea');
    if (type) await page.keyboard.type(type);
    else await page.keyboard.press('ArrowRight'); // the same user activation, no change
    let asked = false;
    page.on('dialog', (d) => {
      if (d.type() === 'beforeunload') asked = true;
      void d.accept();
    });
    const closed = page.waitForEvent('close', { timeout: HANG_LIMIT_MS });
    await page.close({ runBeforeUnload: true });
    await closed;
    return asked;
  } finally {
    await context.close();
  }
}

describe('leaving the page', () => {
  it('asks when the document has unsaved changes, and not otherwise', async () => {
    expect(await closeAsks('A draft that was never saved')).toBe(true);
    expect(await closeAsks(null)).toBe(false);
  });

  it('staying after the question keeps the page working: its timers still run', async () => {
    const { context, page } = await openApp(browser);
    try {
      await page.waitForSelector('#editor-textarea');
      await page.click('#editor-textarea');
      await page.keyboard.type('unsaved');
      await page.evaluate(() => {
        const w = window as unknown as { fired: boolean };
        w.fired = false;
        setTimeout(() => (w.fired = true), 1_000);
      });
      let asked = false;
      page.on('dialog', (d) => {
        asked = d.type() === 'beforeunload';
        void d.dismiss();
      });
      await page.close({ runBeforeUnload: true });
      await expect.poll(() => asked).toBe(true);
      expect(page.isClosed()).toBe(false);
      await expect.poll(() => page.evaluate(() => (window as unknown as { fired: boolean }).fired), { timeout: HANG_LIMIT_MS }).toBe(true);
    } finally {
      await context.close();
    }
  });
});
