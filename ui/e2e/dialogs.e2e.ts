// The insertion dialogs in chromium: each opens from its toolbar button, a tile inserts at a caret
// inside existing text, and inserted or generated diagrams draw in the preview without an error.
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { BASE_URL, launchBrowser, openApp, replaceEditorText } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  ({ context, page } = await openApp(browser, { url: 'about:blank' }));
  // Nothing leaves the machine.
  const local = new URL(BASE_URL).host;
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    return url.protocol === 'data:' || url.protocol === 'blob:' || url.host === local ? route.continue() : route.abort();
  });
  await page.goto(BASE_URL, { timeout: HANG_LIMIT_MS });
  await page.waitForSelector('#editor-textarea');
});
afterEach(async () => {
  await context?.close();
});

/** The document as the pane shows it, and the caret as an offset into it. */
function documentAndCaret(): Promise<{ text: string; caret: number }> {
  return page.$eval('#editor-textarea', (el) => {
    const lines = [...el.querySelectorAll('.cm-line')];
    const sel = getSelection()!;
    let before = 0;
    let caret = -1;
    for (const line of lines) {
      if (caret < 0 && line.contains(sel.focusNode)) {
        const range = document.createRange();
        range.setStart(line, 0);
        range.setEnd(sel.focusNode!, sel.focusOffset);
        caret = before + range.toString().length;
      }
      before += (line.textContent ?? '').length + 1;
    }
    return { text: lines.map((l) => l.textContent).join('\n'), caret };
  });
}

/** Types `before` + `after` and puts the caret between them. */
async function typeWithCaret(before: string, after: string): Promise<void> {
  await page.click('#editor-textarea');
  await page.keyboard.insertText(before + after);
  for (let i = 0; i < after.length; i++) await page.keyboard.press('ArrowLeft');
}

const CASES: Array<{ button: string; modal: string; tile: string; inserted: RegExp }> = [
  { button: 'Tasks', modal: '.task-modal', tile: 'Basic Task List', inserted: /^- \[ \] This item is unchecked\n- \[x\] This item is checked\n\n$/ },
  { button: 'Formatting', modal: '.formatting-modal', tile: 'Bold', inserted: /^\*\*Bold Text\*\*$/ },
  { button: 'Insert', modal: '.insert-modal', tile: 'Date', inserted: /^\w{3} \w{3} \d{2} \d{1,2}:\d{2}:\d{2} [AP]M GMT \d{4}$/ },
  { button: 'Images', modal: '.images-modal', tile: 'Figure with caption', inserted: /^!\[\]\(https:\/\/[^)]+\.png\)\n\n\*Figure: caption\*\n\n$/ },
  { button: 'Tables', modal: '.tables-modal', tile: '2x2 Table', inserted: /^\| Header 1 \| Header 2 \|\n[\s\S]*\| Cell 3 {3}\| Cell 4 {3}\|\n\n$/ },
  { button: 'Footnotes', modal: '.footnote-modal', tile: 'Simple Footnote', inserted: /^This is a sentence with a footnote\[\^1\]\.\n\n\[\^1\]: This is the footnote content\.\n\n$/ },
  { button: 'Templates', modal: '.templates-modal', tile: 'Kanban Diagram', inserted: /^\n```mermaid\nkanban\n[\s\S]*\n```\n\n\n$/ },
  { button: 'Mermaid', modal: '.mermaid-modal', tile: 'gitGraph', inserted: /^```mermaid\ngitGraph\n[\s\S]*commit\n```$/ },
  { button: 'UML', modal: '.uml-modal', tile: 'Sequence Diagram', inserted: /^```plantuml\n#title: Sequence Diagram Example\n[\s\S]*\[Browser\] --> \[User\]\n```$/ },
  { button: 'Symbols', modal: '.symbols-modal', tile: '∞', inserted: /^∞$/ },
  { button: 'Icons', modal: '.icons-modal', tile: 'Warning', inserted: /^\u26a0\ufe0f$/ },
];

describe('insertion dialogs', () => {
  it('each toolbar dialog inserts a tile at the caret inside existing text and leaves the caret after it', async () => {
    for (const c of CASES) {
      await replaceEditorText(page, '');
      await typeWithCaret('Start ', ' end');
      await page.locator(`.menubar-bottom button:text-is("${c.button}")`).click();
      const modal = page.locator(`${c.modal}`);
      await modal.waitFor();
      const tile = c.button === 'Symbols'
        ? modal.locator('.symbols-tile', { hasText: c.tile })
        : c.button === 'Icons'
          ? modal.locator(`.icons-tile[title="${c.tile}"]`)
          : modal.locator('button', { hasText: c.tile }).first();
      await tile.click();
      await modal.waitFor({ state: 'detached' });
      const { text, caret } = await vi.waitFor(async () => {
        const now = await documentAndCaret();
        if (now.text === 'Start  end') throw new Error(`${c.button}: nothing inserted yet`);
        return now;
      });
      expect(text.startsWith('Start ') && text.endsWith(' end'), `${c.button}: ${JSON.stringify(text)}`).toBe(true);
      const inserted = text.slice('Start '.length, text.length - ' end'.length);
      expect(inserted, c.button).toMatch(c.inserted);
      expect(caret, c.button).toBe('Start '.length + inserted.length);
    }
  });

  it('the Mermaid and UML examples draw without an error block', async () => {
    await replaceEditorText(page, '');
    await page.click('#editor-textarea');
    for (const [button, tile] of [['Mermaid', 'Flowchart'], ['UML', 'DB Replication']]) {
      await page.locator(`.menubar-bottom button:text-is("${button}")`).click();
      await page.locator('.modal-content button', { hasText: tile }).first().click();
      await page.keyboard.insertText('\n\n');
    }
    // Diagrams are drawn as they come near the visible part: bring each one into view in turn.
    await page.waitForFunction(() => document.querySelectorAll('#preview-content .mermaid').length === 2);
    for (const index of [0, 1]) {
      await page.evaluate((i) => document.querySelectorAll('#preview-content .mermaid')[i].scrollIntoView(), index);
      await page.waitForFunction((i) => !!document.querySelectorAll('#preview-content .mermaid')[i].querySelector('svg'), index, {
        timeout: HANG_LIMIT_MS,
      });
    }
    await page.evaluate(() => document.querySelector('#preview-content .plantuml-diagram')?.scrollIntoView());
    await page.waitForSelector('#preview-content .plantuml-diagram svg');
    const preview = (await page.locator('#preview-content').textContent()) ?? '';
    expect(preview).not.toMatch(/syntax error|Error rendering/i);
    expect(await page.locator('#preview-content .plantuml-diagram svg').textContent()).toContain('Master DB');
  });

  it('the generated Gantt chart and timeline draw as Mermaid diagrams', async () => {
    await replaceEditorText(page, 'Plan\n\n');
    const extra = () => page.locator('.menubar-bottom button:text-is("Extra")').click();
    await extra();
    await page.locator('.auto-modal button', { hasText: 'Auto Gantt' }).click();
    await page.fill('.task-inputs input[aria-label="Start date"]', '2026-01-05');
    await page.click('button:text-is("Add Task")');
    await page.locator('.task-inputs input[aria-label="Start date"]').nth(1).fill('2026-01-09');
    await page.locator('.task-inputs .input-days').nth(1).fill('');
    await page.click('button:text-is("Generate")');
    await page.keyboard.press('Control+End');
    await page.keyboard.insertText('\n\n');
    await extra();
    await page.locator('.auto-modal button', { hasText: 'Auto Timeline' }).click();
    await page.click('button:text-is("New Event")');
    await page.click('button:text-is("Insert Timeline")');
    const { text } = await documentAndCaret();
    expect(text).toContain('    Task 2 :task2, 2026-01-09, 1d\n```');
    expect(text).toMatch(/timeline\nsection Q\d '\d\d\n {4}\w{3} \d\d : Event Description : Event 2\n```$/);
    const drawn = (label: string) =>
      page.waitForFunction(
        (l) => [...document.querySelectorAll('#preview-content .mermaid svg')].some((svg) => svg.textContent?.replace(/\s+/g, ' ').includes(l)),
        label,
        { timeout: HANG_LIMIT_MS },
      );
    await drawn('Task 2');
    await drawn('Event 2');
    expect(await page.locator('#preview-content .mermaid').count()).toBe(2);
    expect((await page.locator('#preview-content').textContent()) ?? '').not.toMatch(/syntax error/i);
  });

  it('the Gantt generator shows an empty date as empty and names the task missing one instead of dropping it', async () => {
    await replaceEditorText(page, 'Plan\n');
    await page.locator('.menubar-bottom button:text-is("Extra")').click();
    await page.locator('.auto-modal button', { hasText: 'Auto Gantt' }).click();
    await page.click('button:text-is("Add Task")');
    const dates = page.locator('.task-inputs input[aria-label="Start date"]');
    await dates.nth(1).fill('2026-01-09');
    await page.locator('.task-inputs input[type="text"]').nth(0).fill('Design');
    await page.locator('.project-title').click();

    // How far the field's strongest text pixel stands out from its background, in its text part.
    const ink = async (field: Locator) =>
      page.evaluate(async (b64) => {
        const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const ctx = canvas.getContext('2d')!;
        ctx.drawImage(bitmap, 0, 0);
        const { data } = ctx.getImageData(4, 4, Math.floor(bitmap.width * 0.6), bitmap.height - 8);
        const lum = (i: number) => (data[i] + data[i + 1] + data[i + 2]) / 3;
        const count = new Map<number, number>();
        for (let i = 0; i < data.length; i += 4) count.set(Math.round(lum(i)), (count.get(Math.round(lum(i))) ?? 0) + 1);
        const background = [...count].sort((a, b) => b[1] - a[1])[0][0];
        let most = 0;
        for (let i = 0; i < data.length; i += 4) most = Math.max(most, Math.abs(lum(i) - background));
        return most;
      }, (await field.screenshot()).toString('base64'));
    const [empty, filled, placeholder] = [await ink(dates.nth(0)), await ink(dates.nth(1)), await ink(page.getByPlaceholder('Section name').nth(0))];
    expect(Math.abs(empty - placeholder)).toBeLessThan(20);
    expect(filled - empty).toBeGreaterThan(30);

    await page.click('button:text-is("Generate")');
    await page.locator('.toast', { hasText: 'Task 1 "Design" has no Start Date' }).waitFor();
    expect(await page.locator('.gantt-generator').count()).toBe(1);
    expect((await documentAndCaret()).text).toBe('Plan\n');

    await dates.nth(0).fill('2026-01-05');
    await page.click('button:text-is("Generate")');
    await page.waitForSelector('.gantt-generator', { state: 'detached' });
    expect((await documentAndCaret()).text).toContain('    Design :task1, 2026-01-05, 3d\n    Task 2 :task2, 2026-01-09, 5d\n```');
  });
});
