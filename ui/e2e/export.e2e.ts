// The exports in chromium, from the toolbar's Exports button: Markdown, text and encrypted copies
// arrive as downloads with the exact content; PNG and PDF images of the preview (and, in the
// edit-only view, of the whole editing pane) are real images of the right size and page count.
import fs from 'node:fs';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { decryptBytesToText } from '../src/files/qvlt';
import { pdfPageCount } from '../src/export/targets';
import { BASE_URL, launchBrowser } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
let context: BrowserContext;
let page: Page;
let alerts: string[];

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  context = await browser.newContext({ acceptDownloads: true });
  context.setDefaultTimeout(HANG_LIMIT_MS);
  // Nothing leaves the machine; saves fall back to downloads (no file pickers).
  const local = new URL(BASE_URL).host;
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    return ['data:', 'blob:'].includes(url.protocol) || url.host === local ? route.continue() : route.abort();
  });
  await context.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    delete w.showSaveFilePicker;
    delete w.showOpenFilePicker;
  });
  page = await context.newPage();
  alerts = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    void d.accept();
  });
  await page.goto(BASE_URL, { timeout: HANG_LIMIT_MS });
  await page.waitForSelector('#editor-textarea');
});
afterEach(async () => {
  await context?.close();
});

const SECTION = [
  '## Section',
  '',
  'Prose with **bold**, *italic* and `code`, long enough to wrap in the preview pane at least once.',
  '',
  '- one',
  '- two',
  '',
  '| Name | Value |',
  '|------|-------|',
  '| a    | 1     |',
  '',
  '$$E = mc^2$$',
  '',
].join('\n');
const DIAGRAM = '```mermaid\ngraph TD\n  A[Start] --> B[End]\n```\n';

async function setDocument(text: string) {
  await page.click('#editor-textarea');
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText(text);
  await page.waitForFunction((t) => document.getElementById('preview-content')?.textContent?.includes(t), 'Section', {
    polling: 50,
  });
}

/** Runs one tile of the Export dialog and answers with the download it starts. */
async function exportBy(tile: string, password?: string) {
  await page.click('.menubar button:has-text("Exports")');
  const downloaded = page.waitForEvent('download', { timeout: HANG_LIMIT_MS });
  await page.click(`.export-tile:has-text("${tile}")`);
  if (password !== undefined) {
    await page.fill('.password-modal input', password);
    await page.press('.password-modal input', 'Enter');
  }
  const download = await downloaded;
  return { name: download.suggestedFilename(), bytes: fs.readFileSync((await download.path())!) };
}

/** Size and count of non-white pixels of a PNG, decoded by the page. */
const inspectPng = (bytes: Buffer) =>
  page.evaluate(async (b64) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([data], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d')!;
    ctx.drawImage(bitmap, 0, 0);
    const pixels = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let inked = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 128 && pixels[i + 1] < 128 && pixels[i + 2] < 128) inked++;
    return { width: bitmap.width, height: bitmap.height, inked };
  }, bytes.toString('base64'));

/** The pane's full size once diagrams and math have settled (unchanged for 300 ms). */
async function paneSize(id: string) {
  const measure = () =>
    page.$eval(`#${id}`, (el) => ({ width: el.scrollWidth, height: el.scrollHeight, client: el.clientHeight }));
  let last = await measure();
  for (;;) {
    await page.waitForTimeout(300);
    const now = await measure();
    if (now.width === last.width && now.height === last.height) return now;
    last = now;
  }
}

describe('exports in the browser', () => {
  it('writes Markdown, text and encrypted copies with the exact text; a short password is refused', async () => {
    const text = `# Fixture ✓\n\n${SECTION}`;
    await setDocument(text);
    const md = await exportBy('Export to Markdown');
    expect([md.name, md.bytes.toString('utf8')]).toEqual(['vudozoderi.vo', text]);
    const txt = await exportBy('Export to TXT');
    expect([txt.name, txt.bytes.toString('utf8')]).toEqual(['rizurazede.txt', text]);

    await page.click('.menubar button:has-text("Exports")');
    await page.click('.export-tile:has-text("Export Encrypted")');
    expect(await page.textContent('.password-modal h3')).toBe('Encrypt Content');
    await page.fill('.password-modal input', 'seven77');
    await page.press('.password-modal input', 'Enter');
    await page.waitForSelector('.toast-error:has-text("at least 8 characters")');

    const qvlt = await exportBy('Export Encrypted', 'eight888');
    expect(qvlt.name).toBe('rizurazede.qvlt');
    expect(qvlt.bytes.subarray(0, 6).toString('latin1')).toBe('QVLT02');
    expect(decryptBytesToText(new Uint8Array(qvlt.bytes), 'eight888')).toBe(text);
    // The current file is untouched by the copies.
    expect(await page.title()).toBe('RizuRazede');
  });

  it('draws the preview as a PNG at twice its full size, scrolled part included, and not blank', async () => {
    await setDocument(`# Picture\n\n${SECTION.repeat(6)}${DIAGRAM}`);
    await page.waitForSelector('#preview-content svg');
    const size = await paneSize('preview-content');
    expect(size.height).toBeGreaterThan(size.client);
    const png = await exportBy('Export to PNG');
    expect(png.name).toBe('rizurazede.png');
    expect(png.bytes.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    const image = await inspectPng(png.bytes);
    expect([image.width, image.height]).toEqual([size.width * 2, size.height * 2]);
    expect(image.inked).toBeGreaterThan(5_000);
    expect(alerts).toEqual([]);
  });

  it('in the edit-only view draws the whole text of the editing pane, not only the lines in view', async () => {
    await setDocument(Array.from({ length: 150 }, (_, i) => `Section line ${i + 1}`).join('\n'));
    await page.click('.view-mode-btn');
    await page.waitForSelector('#preview-content', { state: 'detached' });
    const pane = await page.$eval('#editor-textarea', (el) => el.closest('.cm-editor')!.clientHeight);
    const png = await exportBy('Export to PNG');
    const image = await inspectPng(png.bytes);
    // 150 lines of a 16 px font are far taller than the pane.
    expect(image.height).toBeGreaterThan(pane * 2 * 2);
    expect(image.inked).toBeGreaterThan(5_000);
  });

  it('pages a long preview into A4 pages, its far diagram drawn, and shows that it is working meanwhile', async () => {
    // The preview draws a diagram far below the view only when it comes near; the export draws it.
    await setDocument(`# Long\n\n${SECTION.repeat(60)}${DIAGRAM}`);

    await page.click('.menubar button:has-text("Exports")');
    const downloaded = page.waitForEvent('download', { timeout: HANG_LIMIT_MS });
    await page.click('.export-tile:has-text("Export to PDF")');
    await page.waitForSelector('.export-progress:has-text("Exporting PDF")');
    expect(await page.evaluate(() => document.body.style.cursor)).toBe('wait');
    const download = await downloaded;
    const pdf = fs.readFileSync((await download.path())!);
    expect(await page.locator('#preview-content .mermaid svg').count()).toBe(1);
    const size = await paneSize('preview-content');
    const expected = pdfPageCount(size.width, size.height);
    expect(expected).toBeGreaterThan(8);
    expect(download.suggestedFilename()).toBe('rizurazede.pdf');
    const raw = pdf.toString('latin1');
    expect(raw.startsWith('%PDF-')).toBe(true);
    expect(raw.match(/\/Type \/Page\b/g)).toHaveLength(expected);
    expect(raw).toMatch(/\/Count \d+/);
    expect(Number(/\/Count (\d+)/.exec(raw)![1])).toBe(expected);
    expect(raw.match(/\/Subtype \/Image/g)!.length).toBeGreaterThanOrEqual(1);
    expect(pdf.length).toBeGreaterThan(50_000);
    await page.waitForSelector('.export-progress', { state: 'detached' });
    expect(await page.evaluate(() => document.body.style.cursor)).toBe('default');
    expect(alerts).toEqual([]);
  });
});
