// Leaving the page with unsaved changes: the browser asks first (beforeunload); with nothing
// unsaved the page goes without a question.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp } from './browser';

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
    const closed = page.waitForEvent('close', { timeout: 5_000 });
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
});
