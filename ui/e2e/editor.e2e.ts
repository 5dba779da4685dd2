// The editor pane in the real app: table and list assistance typed with real keys, and the
// context menu's Cut through the real clipboard.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openApp } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const EDITOR = '#editor-textarea';

function editorState(page: Page) {
  return page.$eval(EDITOR, (el) => {
    const t = el as HTMLTextAreaElement;
    return { value: t.value, caret: t.selectionStart, end: t.selectionEnd };
  });
}

// The caret is placed on a 0 ms timer after the framework's commit: wait until the state settles.
async function settled(page: Page, value: string) {
  await page.waitForFunction(
    ([sel, v]) => (document.querySelector(sel) as HTMLTextAreaElement).value === v,
    [EDITOR, value] as const,
  );
  await page.waitForTimeout(50);
  return editorState(page);
}

describe('editor pane in the browser', () => {
  it('re-formats a table row on "|", adds a row on Enter and moves by cell on Tab', async () => {
    const { context, page } = await openApp(browser);
    await page.click(EDITOR);
    await page.keyboard.type('| Name | Age');
    await page.keyboard.type('|');
    expect(await settled(page, '| Name | Age |')).toMatchObject({ caret: 14, end: 14 });

    await page.keyboard.press('Enter');
    const withRow = '| Name | Age |\n|      |     |';
    expect(await settled(page, withRow)).toMatchObject({ caret: 17 });
    await page.keyboard.type('Al');
    expect((await settled(page, '| Name | Age |\n| Al     |     |')).caret).toBe(19);

    await page.keyboard.press('Tab');
    await page.waitForTimeout(50);
    expect(await editorState(page)).toMatchObject({ value: '| Name | Age |\n| Al     |     |', caret: 26 });
    await context.close();
  });

  it('continues a dash list and a quote on Enter', async () => {
    const { context, page } = await openApp(browser);
    await page.click(EDITOR);
    await page.keyboard.type('- one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('two');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('> said');
    await page.keyboard.press('Enter');
    await page.keyboard.type('more');
    expect(await settled(page, '- one\n- two\n> said   \n> more')).toMatchObject({ caret: 28 });
    await context.close();
  });

  it('Cut puts the selection on the clipboard and removes it', async () => {
    const { context, page } = await openApp(browser, { permissions: ['clipboard-read', 'clipboard-write'] });
    await page.click(EDITOR);
    await page.keyboard.type('keep CUT keep');
    // the pane's right-click handler with "CUT" selected (a real right click may move the caret)
    await page.$eval(EDITOR, (el) => {
      (el as HTMLTextAreaElement).setSelectionRange(5, 8);
      el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 60, clientY: 200 }));
    });
    const cut = page.locator('.context-menu-container .context-menu-item', { hasText: 'Cut' });
    await cut.hover();
    await page.mouse.down();
    await page.mouse.up();
    expect(await settled(page, 'keep  keep')).toMatchObject({ caret: 5 });
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('CUT');
    expect(await page.locator('.context-menu-container').count()).toBe(0);
    await context.close();
  });
});
