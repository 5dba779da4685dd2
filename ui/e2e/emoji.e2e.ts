// Emoji short codes in the preview are drawn in colour: the page finds a colour emoji font
// (scripts/setup installs one) instead of showing empty boxes.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, openApp, replaceEditorText } from './browser';
import { emojiColourProbe } from './probes';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

describe('emoji in the preview', () => {
  it('draws :rocket: and :tada: with a colour font', async () => {
    const { context, page } = await openApp(browser);
    try {
      await page.waitForSelector('#editor-textarea');
      await replaceEditorText(page, 'Launch day :rocket: went well :tada:\n');
      await page.waitForFunction(() => document.getElementById('preview-content')?.textContent?.includes('🎉'));
      // (Faces such as :smile: may come from DejaVu Sans, which draws them in black and white.)
      for (const glyph of ['🚀', '🎉']) {
        const sample = await page.evaluate(emojiColourProbe, glyph);
        expect(sample, glyph).not.toBeNull();
        expect(sample!.coloured, `${glyph} drawn with ${sample!.font}`).toBeGreaterThan(100);
      }
    } finally {
      await context.close();
    }
  });
});
