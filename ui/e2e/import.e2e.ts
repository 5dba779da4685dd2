// The Extra dialog's imports in chromium against the built interface: a PDF (text, an image and a
// page of text rendered as an image, read by text recognition with the engine the build carries),
// a Word document, and Markdown from a web server on 127.0.0.1; nothing leaves the machine.
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { jsPDF } from 'jspdf';
import type { Browser, BrowserContext, Page, Worker } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeDocxBomb, makeSlowPagePdf } from '../src/import/testing/bombs';
import { image as docxImage, makeDocx, para, table } from '../src/import/testing/docx';
import { BASE_URL, launchBrowser } from './browser';
import { contrastProbe, type ContrastPair } from './probes';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const MIN_CONTRAST = 4.5;
const THEMES = fs.readdirSync(path.resolve(__dirname, '..', 'public', 'themes')).filter((f) => f.endsWith('.css')).map((f) => f.slice(0, -4));

let browser: Browser;
let server: http.Server;
let origin = '';

beforeAll(async () => {
  browser = await launchBrowser();
  server = http.createServer((req, res) => {
    if (req.url === '/notes.md') res.writeHead(200, { 'content-type': 'text/markdown', 'access-control-allow-origin': '*' }).end('# Fetched\n\nFrom the loopback server.');
    else if (req.url === '/latin1.md') res.writeHead(200, { 'content-type': 'text/markdown', 'access-control-allow-origin': '*' }).end(Buffer.from('caf\xe9', 'latin1'));
    else if (req.url === '/private.md') res.writeHead(200, { 'content-type': 'text/markdown' }).end('# No CORS header');
    else res.writeHead(404, { 'access-control-allow-origin': '*' }).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(async () => {
  await browser?.close();
  await new Promise<void>((resolve) => server?.close(() => resolve()));
});

interface Session {
  context: BrowserContext;
  page: Page;
  /** Paths of the recognition engine's files the page asked for. */
  engineRequests: string[];
  /** Lets the held English data answer. */
  releaseData: () => void;
  logs: string[];
}

async function open(theme?: string): Promise<Session> {
  const context = await browser.newContext({ colorScheme: 'dark' });
  context.setDefaultTimeout(HANG_LIMIT_MS);
  if (theme) {
    await context.addInitScript((id) => {
      localStorage.setItem('rizurazede-theme', id);
      localStorage.setItem('rizurazede-theme-custom', 'false');
    }, theme);
  }
  const engineRequests: string[] = [];
  let releaseData!: () => void;
  const dataHeld = new Promise<void>((resolve) => (releaseData = resolve));
  const local = [new URL(BASE_URL).host, new URL(origin).host];
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.host === new URL(BASE_URL).host && url.pathname.startsWith('/ocr/')) {
      engineRequests.push(url.pathname);
      if (url.pathname.endsWith('.traineddata.gzip')) await dataHeld;
    }
    return url.protocol === 'data:' || url.protocol === 'blob:' || local.includes(url.host) ? route.continue() : route.abort();
  });
  const page = await context.newPage();
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  await page.goto(BASE_URL, { timeout: HANG_LIMIT_MS });
  await page.waitForSelector('#editor-textarea');
  return { context, page, engineRequests, releaseData, logs };
}

// The editor lays out only the lines in sight: its whole text is read from its view.
const editorText = (page: Page) =>
  page.$eval('#editor-textarea', (el) => (el as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());

async function extraTile(page: Page, title: string): Promise<void> {
  await page.locator('.menubar-bottom button', { hasText: 'Extra' }).first().click();
  await page.locator('.modal-overlay').getByText(title, { exact: true }).click();
}

async function chooseFile(page: Page, tile: string, name: string, mimeType: string, buffer: Buffer): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await extraTile(page, tile);
  await (await chooser).setFiles({ name, mimeType, buffer });
}

/** Two lines of text drawn by the browser, as a PNG data address. */
const textImage = (page: Page, lines: string[]) =>
  page.evaluate((lines) => {
    const canvas = document.createElement('canvas');
    canvas.width = 1400;
    canvas.height = 90 * lines.length + 40;
    const context = canvas.getContext('2d')!;
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#000';
    context.font = '56px sans-serif';
    lines.forEach((line, i) => context.fillText(line, 30, 90 * (i + 1)));
    return canvas.toDataURL('image/png');
  }, lines);

function pdfWithScan(scan: string): Buffer {
  const doc = new jsPDF({ unit: 'pt', format: 'a4' });
  doc.setFont('helvetica', 'bold');
  doc.setFontSize(24);
  doc.text('Imported Title', 50, 60);
  doc.setFont('helvetica', 'normal');
  doc.setFontSize(12);
  doc.text('A paragraph of body text that is long enough to be read directly.', 50, 100);
  doc.text('A second line of body text.', 50, 120);
  const data = new Uint8ClampedArray(4 * 4 * 4).fill(200);
  doc.addImage({ data, width: 4, height: 4 } as unknown as ImageData, 'RGBA', 50, 150, 40, 40);
  doc.addPage(); // a page with an image only: it goes to text recognition
  doc.addImage(scan, 'PNG', 40, 50, 500, 500 * (220 / 1400));
  return Buffer.from(doc.output('arraybuffer'));
}

async function poorContrast(page: Page, scope: string, label: string): Promise<string[]> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), undefined, { polling: 20 });
  const pairs: ContrastPair[] = await page.evaluate(contrastProbe, { scope, skip: '' });
  expect(pairs.length, label).toBeGreaterThan(2);
  return pairs.filter((p) => p.ratio < MIN_CONTRAST).map((p) => `${label}: "${p.text}" ${p.colour} on ${p.background} = ${p.ratio}`);
}

describe('imports from the Extra dialog', () => {
  it('a PDF fills the editor, its image as a PNG, and the text of its scanned page is recognised by the engine the program serves', async () => {
    const s = await open();
    try {
      const scan = await textImage(s.page, ['The quick brown fox jumps', 'over the lazy dog']);
      await chooseFile(s.page, 'Import PDF', 'scan.pdf', 'application/pdf', pdfWithScan(scan));
      // The progress dialog shows the recognised page while the English data is held back.
      await s.page.waitForSelector('.import-progress-modal', { timeout: HANG_LIMIT_MS });
      await expect.poll(() => s.page.locator('.import-progress-status').textContent(), { timeout: HANG_LIMIT_MS }).toContain('page 2 of 2');
      await expect.poll(() => s.engineRequests.length, { timeout: HANG_LIMIT_MS }).toBe(3);
      expect(await poorContrast(s.page, '.modal-overlay', 'progress')).toEqual([]);
      s.releaseData();
      await s.page.waitForSelector('.import-progress-modal', { state: 'detached', timeout: HANG_LIMIT_MS });
      // The scanned lines come after the text of page 1 (their size makes them headings); the
      // images of both pages close the document.
      await expect
        .poll(() => editorText(s.page))
        .toMatch(/^# \*\*Imported Title\*\*\n\nA paragraph of body text that is long enough to be read directly\.\n\nA second line of body text\.\n\n(#+ )?The quick brown fox jumps\n\n(#+ )?over the lazy dog\n\n!\[\]\(data:image\/png;base64,[A-Za-z0-9+/=]+\)/);
      expect(s.engineRequests.sort()).toEqual(['/ocr/eng.traineddata.gzip', '/ocr/tesseract-core-simd-lstm.wasm.js', '/ocr/worker.min.js']);
      expect(s.logs.filter((l) => l.includes('OCR failed'))).toEqual([]);
    } finally {
      await s.context.close();
    }
  });

  it('Cancel while the recognition engine is still loading its English data closes the progress at once and keeps the text', async () => {
    const s = await open();
    try {
      await s.page.click('#editor-textarea');
      await s.page.keyboard.insertText('Keep me');
      const scan = await textImage(s.page, ['The quick brown fox jumps']);
      await chooseFile(s.page, 'Import PDF', 'scan.pdf', 'application/pdf', pdfWithScan(scan));
      await expect.poll(() => s.page.locator('.import-progress-status').textContent(), { timeout: HANG_LIMIT_MS }).toContain('page 2 of 2');
      await expect.poll(() => s.engineRequests.length, { timeout: HANG_LIMIT_MS }).toBe(3);
      // The English data stays held back: nothing but Cancel can end the wait.
      await s.page.locator('.import-progress-modal .modal-button.cancel').click();
      await s.page.waitForSelector('.import-progress-modal', { state: 'detached', timeout: HANG_LIMIT_MS });
      await s.page.locator('.toast', { hasText: 'The import was cancelled; the document is unchanged.' }).waitFor();
      expect(await editorText(s.page)).toBe('Keep me');
    } finally {
      await s.context.close();
    }
  });

  it("Cancel in the middle of a page with a 300 MB content stream ends the PDF engine's worker and keeps the text", async () => {
    const s = await open();
    try {
      await s.page.click('#editor-textarea');
      await s.page.keyboard.insertText('Keep me');
      const workers: Array<{ worker: Worker; closed: boolean }> = [];
      s.page.on('worker', (worker) => {
        const seen = { worker, closed: false };
        workers.push(seen);
        worker.on('close', () => (seen.closed = true));
      });
      const engineWorkers = () => workers.filter((w) => w.worker.url().includes('pdf.worker'));
      await chooseFile(s.page, 'Import PDF', 'slow.pdf', 'application/pdf', Buffer.from(makeSlowPagePdf(300 * 1024 * 1024)));
      // The first page is read; the second keeps the engine's worker busy for minutes.
      await expect.poll(() => s.page.locator('.import-progress-status').textContent(), { timeout: HANG_LIMIT_MS }).toContain('Page 1 of 2');
      expect(engineWorkers().map((w) => w.closed)).toEqual([false]);
      await s.page.locator('.import-progress-modal .modal-button.cancel').click();
      await s.page.locator('.toast', { hasText: 'The import was cancelled; the document is unchanged.' }).waitFor({ timeout: HANG_LIMIT_MS });
      await s.page.waitForSelector('.import-progress-modal', { state: 'detached', timeout: HANG_LIMIT_MS });
      await expect.poll(() => engineWorkers().map((w) => w.closed), { timeout: HANG_LIMIT_MS }).toEqual([true]);
      expect(await editorText(s.page)).toBe('Keep me');
    } finally {
      await s.context.close();
    }
  });

  it('a Word document and a web address fill the editor; failures keep the text and say why', async () => {
    const s = await open();
    try {
      const docx = Buffer.from(await makeDocx(para('Word text') + table([['A', 'B'], ['1', '2']]) + docxImage));
      await chooseFile(s.page, 'Import Docx', 'letter.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', docx);
      await expect.poll(() => editorText(s.page), { timeout: HANG_LIMIT_MS }).toMatch(/^Word text\n\n\| A \| B \|\n\| --- \| --- \|\n\| 1 \| 2 \|\n\n!\[a dot\]\(blob:/);
      // A damaged Word file (cut short) says so in the program's own words and keeps the text.
      const before = await editorText(s.page);
      await chooseFile(s.page, 'Import Docx', 'cut.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', docx.subarray(0, docx.length >> 1));
      await s.page.locator('.toast-error', { hasText: 'Failed to import: This file is not a Word document (.docx) or it is damaged.' }).waitFor();
      expect(await s.page.locator('.toast', { hasText: /https?:|zip/i }).count()).toBe(0);
      expect(await editorText(s.page)).toBe(before);

      // Unsaved text: the URL import asks first; the 404 and the refused cross-origin answer keep the dialog open.
      await extraTile(s.page, 'Import MD');
      const input = s.page.locator('#md-url');
      await expect.poll(() => s.page.locator('.submit-button').getAttribute('class')).toContain('disabled');
      await input.fill(`${origin}/gone.md`);
      await input.press('Enter');
      await s.page.locator('.toast', { hasText: 'HTTP error! status: 404' }).waitFor();
      await input.fill(`${origin}/private.md`);
      await s.page.locator('.submit-button').click();
      await s.page.locator('.toast', { hasText: 'does not let this program read the address' }).waitFor();
      expect(await input.inputValue()).toBe(`${origin}/private.md`);
      await input.fill(`${origin}/latin1.md`);
      await input.press('Enter');
      await s.page.locator('.toast', { hasText: 'is not UTF-8 and named no other character set' }).waitFor();
      await input.fill(`${origin}/notes.md`);
      await input.press('Enter');
      await s.page.locator('.modal-overlay').getByRole('button', { name: 'Replace' }).click();
      await s.page.waitForSelector('.import-md-modal', { state: 'detached' });
      expect(await editorText(s.page)).toBe('# Fetched\n\nFrom the loopback server.');
    } finally {
      await s.context.close();
    }
  });

  it('a Word document that unpacks past the limit is refused with the reason, the text kept', async () => {
    const s = await open();
    try {
      await s.page.click('#editor-textarea');
      await s.page.keyboard.insertText('Keep me');
      const bomb = Buffer.from(await makeDocxBomb(120 * 1024 * 1024));
      await chooseFile(s.page, 'Import Docx', 'bomb.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', bomb);
      await s.page.locator('.toast', { hasText: 'The Word document unpacks to more than 100 MB and was not imported.' }).waitFor();
      expect(await editorText(s.page)).toBe('Keep me');
    } finally {
      await s.context.close();
    }
  });

  it('the import dialogs reach 4.5:1 in every built-in theme, dark and light', async () => {
    const poor: string[] = [];
    for (const theme of THEMES) {
      const s = await open(theme);
      try {
        for (const scheme of ['dark', 'light'] as const) {
          await s.page.emulateMedia({ colorScheme: scheme });
          await extraTile(s.page, 'Import MD');
          // The dialog's code is fetched when it first opens.
          await s.page.locator('#md-url').waitFor();
          poor.push(...(await poorContrast(s.page, '.modal-overlay', `${theme} ${scheme} address, empty`)));
          await s.page.locator('#md-url').fill('https://example.org/a.md');
          poor.push(...(await poorContrast(s.page, '.modal-overlay', `${theme} ${scheme} address, filled`)));
          await s.page.locator('.import-md-modal .modal-button.cancel').click();
          await s.page.waitForSelector('.modal-overlay', { state: 'detached' });
        }
      } finally {
        await s.context.close();
      }
    }
    expect(poor).toEqual([]);
  });
});
