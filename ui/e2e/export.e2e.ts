// The exports in chromium, from the toolbar's Exports button: Markdown, text and encrypted copies
// arrive as downloads with the exact content; PNG and PDF images of the preview (and, in the
// edit-only view, of the whole editing pane) are real images of the right size and page count.
import fs from 'node:fs';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { decryptBytesToText } from '../src/vault/qvlt';
import { pdfChunks, pdfPageCount } from '../src/export/targets';
import { BASE_URL, launchBrowser, replaceEditorText } from './browser';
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
  await replaceEditorText(page, text);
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

/** Size and count of dark pixels of a PNG (in the rows from `from`, a share of its height), decoded by the page. */
const inspectPng = (bytes: Buffer, from = 0) =>
  page.evaluate(async ([b64, from]) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([data], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d')!;
    ctx.drawImage(bitmap, 0, 0);
    const pixels = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let inked = 0;
    const start = Math.floor(bitmap.height * from) * bitmap.width * 4;
    for (let i = start; i < pixels.length; i += 4) if (pixels[i] < 128 && pixels[i + 1] < 128 && pixels[i + 2] < 128) inked++;
    return { width: bitmap.width, height: bitmap.height, inked };
  }, [bytes.toString('base64'), from] as const);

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

/** Where the preview shows text: one box per line of every text node, in the pane's own
 * coordinates (its whole scroll height), with the text it shows there. */
const previewTextBoxes = () =>
  page.$eval('#preview-content', (pane) => {
    const origin = pane.getBoundingClientRect();
    const boxes: Array<{ text: string; x: number; y: number; width: number; height: number }> = [];
    const walker = document.createTreeWalker(pane, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent ?? '';
      if (text.trim() === '' || node.parentElement?.closest('svg, .katex-mathml')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of Array.from(range.getClientRects())) {
        if (r.width < 4 || r.height < 4) continue;
        boxes.push({ text, x: r.left - origin.left + pane.scrollLeft, y: r.top - origin.top + pane.scrollTop, width: r.width, height: r.height });
      }
    }
    return boxes;
  });

/** The boxes (at the image's scale) in which an image shows no dark ink: text the image lost. */
const boxesWithoutInk = (image: { b64: string; type: string }, boxes: Array<{ text: string; x: number; y: number; width: number; height: number }>, scale: number) =>
  page.evaluate(
    async ({ image, boxes, scale }) => {
      const data = Uint8Array.from(atob(image.b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([data], { type: image.type }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d')!;
      ctx.drawImage(bitmap, 0, 0);
      const lost: string[] = [];
      for (const box of boxes) {
        const x = Math.floor(box.x * scale);
        const y = Math.floor(box.y * scale);
        const w = Math.min(Math.ceil(box.width * scale), bitmap.width - x);
        const h = Math.min(Math.ceil(box.height * scale), bitmap.height - y);
        if (w <= 0 || h <= 0) continue;
        const pixels = ctx.getImageData(x, y, w, h).data;
        let ink = 0;
        for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 100 && pixels[i + 1] < 100 && pixels[i + 2] < 100) ink++;
        if (ink < 4) lost.push(`"${box.text}" at ${Math.round(box.x)},${Math.round(box.y)}`);
      }
      return lost;
    },
    { image, boxes, scale },
  );

/** The page images (JPEG streams) a PDF carries, in order. */
function pdfJpegs(pdf: Buffer): Buffer[] {
  const out: Buffer[] = [];
  const raw = pdf.toString('latin1');
  const re = /<<((?:(?!>>\s*stream)[^])*)>>\s*stream\r?\n/g;
  for (let m = re.exec(raw); m; m = re.exec(raw)) {
    const length = /\/Length (\d+)/.exec(m[1]);
    const start = m.index + m[0].length;
    if (m[1].includes('/DCTDecode') && length) out.push(pdf.subarray(start, start + Number(length[1])));
  }
  return out;
}

// Inline code that wraps onto a second line, in a paragraph and in a list item, with numbers.
const WRAPPING_CODE = [
  '# Wrapping code',
  '',
  'Set `max_upload_size = 1048576` and `retry_limit = 30`, then run `make release VERSION=2.1.1 TARGET=x86_64` with `--jobs 8`, `--keep-going` and `--output build/release/2.1.1` before 12:45 on 2026-03-14.',
  '',
  '- Item 1 uses `alpha_beta_gamma_delta = 42`, `epsilon_zeta = 3.14159` and `eta_theta_iota_kappa(7, 8, 9)` together with `lambda_mu_nu = 1000` in one line.',
  '- Item 2',
  '',
].join('\n');

describe('images hold every text the preview shows', () => {
  it('draws paragraphs and list items whose inline code wraps, in the PNG and in the PDF', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await setDocument(`${WRAPPING_CODE}\n## Section\n`);
    await paneSize('preview-content');
    const boxes = await previewTextBoxes();
    // The code spans do wrap: some code element has more than one line box.
    const wrapped = await page.$$eval('#preview-content code', (codes) => codes.filter((c) => c.getClientRects().length > 1).length);
    expect(wrapped).toBeGreaterThan(0);
    expect(boxes.length).toBeGreaterThan(10);

    const png = await exportBy('Export to PNG');
    expect(await boxesWithoutInk({ b64: png.bytes.toString('base64'), type: 'image/png' }, boxes, 2)).toEqual([]);

    await page.click('.menubar button:has-text("Exports")');
    const downloaded = page.waitForEvent('download', { timeout: 60_000 });
    await page.click('.export-tile:has-text("Export to PDF")');
    const pdf = fs.readFileSync((await (await downloaded).path())!);
    const [first] = pdfJpegs(pdf);
    expect(first).toBeDefined();
    expect(await boxesWithoutInk({ b64: first.toString('base64'), type: 'image/jpeg' }, boxes, 2)).toEqual([]);
    expect(alerts).toEqual([]);
  });
});

// Sections of different lengths: an image drawn a section too high or too low shows no ink
// where some line of text stands.
const UNEVEN = Array.from({ length: 300 }, (_, i) =>
  [`## Part ${i}`, '', `${'Words of part ' + i + ' '}${'and more words '.repeat(2 + ((i * 7) % 23))}`, '', ...(i % 3 ? [`- item ${i}`, ''] : [])].join('\n'),
).join('\n');

describe('a long PDF drawn in runs of pages', () => {
  it('draws every text of a later run where the preview shows it', async () => {
    // The PDF is made in a worker of its own, ended with each export: what the PDF library keeps
    // of the last document it made goes with it.
    const pdfWorkers: Array<Promise<void>> = [];
    page.on('worker', (worker) => {
      if (/pdfWorker/.test(worker.url())) pdfWorkers.push(new Promise((resolve) => worker.on('close', () => resolve())));
    });
    await page.setViewportSize({ width: 1100, height: 800 });
    await setDocument(`## Section\n\n${UNEVEN}\n`);
    // An export puts every part in the page once, so every part's height is known; then the end
    // of the document, far from the top, is shown and its texts' places read.
    await exportBy('Export to PDF');
    const size = await paneSize('preview-content');
    const chunks = pdfChunks(size.width, size.height)!;
    expect(chunks.length).toBeGreaterThan(1);
    await page.$eval('#preview-content', (pane) => {
      pane.scrollTop = pane.scrollHeight;
    });
    await page.waitForFunction(() => document.getElementById('preview-content')?.textContent?.includes('Words of part 299'));
    await paneSize('preview-content');
    const last = chunks[chunks.length - 1];
    const boxes = (await previewTextBoxes()).filter((b) => b.y >= last.y && b.y + b.height <= last.y + last.height);
    expect(boxes.some((b) => b.text.includes('Part 299'))).toBe(true);
    expect(boxes.length).toBeGreaterThan(20);

    const pdf = await exportBy('Export to PDF');
    const images = pdfJpegs(pdf.bytes);
    expect(images).toHaveLength(chunks.length);
    const shifted = boxes.map((b) => ({ ...b, y: b.y - last.y }));
    expect(await boxesWithoutInk({ b64: images[images.length - 1].toString('base64'), type: 'image/jpeg' }, shifted, 2)).toEqual([]);
    expect(alerts).toEqual([]);
    // One for each drawing of the PDF (drawn again if the preview's size moved meanwhile).
    expect(pdfWorkers.length).toBeGreaterThanOrEqual(2);
    await Promise.all(pdfWorkers);
  });
});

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

  it('draws every row of a long table, the rows far below the view included', async () => {
    const rows = Array.from({ length: 450 }, (_, i) => `| ${i + 1} | item ${i + 1} |`).join('\n');
    await setDocument(`## Section\n\n| id | name |\n|---:|---|\n${rows}\n\nAfter\n`);
    await page.waitForFunction(() => document.querySelectorAll('#preview-content tbody > tr').length === 450, null, { polling: 50 });
    const image = await inspectPng((await exportBy('Export to PNG')).bytes, 0.75);
    // The last quarter of the image holds hundreds of rows of text.
    expect(image.inked).toBeGreaterThan(20_000);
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
    // The export can be over before a look from here, and once the file is made the far part goes
    // out of the page again: the page notes what it showed meanwhile.
    await page.evaluate(() => {
      const w = window as unknown as { seen: { diagram: boolean; working: boolean } };
      w.seen = { diagram: false, working: false };
      new MutationObserver(() => {
        w.seen.diagram ||= !!document.querySelector('#preview-content .mermaid svg');
        w.seen.working ||=
          document.body.style.cursor === 'wait' && !!document.querySelector('.export-progress')?.textContent?.includes('Exporting PDF');
      }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
      // The page bitmaps, each tens of MB, are to be emptied once encoded, not left to a collection.
      const encoded: HTMLCanvasElement[] = [];
      (w as unknown as { encoded: HTMLCanvasElement[] }).encoded = encoded;
      const toBlob = HTMLCanvasElement.prototype.toBlob;
      HTMLCanvasElement.prototype.toBlob = function (this: HTMLCanvasElement, ...args: Parameters<typeof toBlob>) {
        encoded.push(this);
        return toBlob.apply(this, args);
      };
    });

    await page.click('.menubar button:has-text("Exports")');
    const downloaded = page.waitForEvent('download', { timeout: HANG_LIMIT_MS });
    await page.click('.export-tile:has-text("Export to PDF")');
    const download = await downloaded;
    const pdf = fs.readFileSync((await download.path())!);
    expect(await page.evaluate(() => (window as unknown as { seen: unknown }).seen)).toEqual({ diagram: true, working: true });
    const bitmaps = await page.evaluate(() => (window as unknown as { encoded: HTMLCanvasElement[] }).encoded.map((c) => c.width * c.height));
    expect(bitmaps.length).toBeGreaterThan(0);
    expect(bitmaps.every((pixels) => pixels === 0)).toBe(true);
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
