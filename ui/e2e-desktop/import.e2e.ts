// The PDF and Word imports in the real program: the file comes from the native open dialog, the
// PDF engine's worker and the text-recognition engine from the program's own assets. Prints pages
// per second for a 50-page PDF and seconds per page for text recognition of scanned pages.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { jsPDF } from 'jspdf';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeDocx, para, table } from '../src/import/testing/docx';
import { editorText, launchWithDialogs, runExtraTile, type DesktopApp } from './desktop';

const PAGES = 50;
const SCANNED_PAGES = 3;
let dir: string;
let app: DesktopApp;
let pdfFile: string;
let docxFile: string;
let scanFile: string;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-import-'));
  const doc = new jsPDF({ unit: 'pt', format: 'a4' });
  for (let page = 1; page <= PAGES; page++) {
    if (page > 1) doc.addPage();
    doc.setFontSize(20);
    doc.text(`Chapter ${page}`, 50, 60);
    doc.setFontSize(12);
    for (let line = 0; line < 30; line++) doc.text(`Line ${line + 1} of page ${page}, written as ordinary body text.`, 50, 100 + line * 20);
  }
  pdfFile = path.join(dir, 'book.pdf');
  fs.writeFileSync(pdfFile, Buffer.from(doc.output('arraybuffer')));
  docxFile = path.join(dir, 'letter.docx');
  fs.writeFileSync(docxFile, await makeDocx(para('Dear reader') + table([['Item', 'Price'], ['Tea', '3']])));
  // Written once the window is up: its pages are images of text the window draws.
  scanFile = path.join(dir, 'scan.pdf');
  app = await launchWithDialogs(dir, [pdfFile, docxFile, scanFile].map((result) => ({ kind: 'open', result })));
});

afterAll(async () => {
  await app?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const documentText = () => editorText(app.session);

const runTile = (title: string) => runExtraTile(app.session, title);

it('imports a 50-page PDF and then a Word document through the native open dialog', async () => {
  const s = app.session;
  const started = Date.now();
  await runTile('Import PDF');
  await s.waitFor('the imported PDF', async () => (await documentText()).startsWith('## Chapter 1'));
  const seconds = (Date.now() - started) / 1000;
  console.log(`PDF import in the real window: ${PAGES} pages in ${seconds.toFixed(2)} s, ${(PAGES / seconds).toFixed(1)} pages per second`);
  const text = await documentText();
  expect(text.startsWith('## Chapter 1')).toBe(true);
  expect(text).toContain('Line 1 of page 1, written as ordinary body text.');
  // The editor draws only what is in view: its end shows once scrolled there.
  await s.execute(`const sc = document.querySelector('.cm-scroller'); sc.scrollTop = sc.scrollHeight;`);
  await s.waitFor('the last page', async () => (await documentText()).includes(`Line 30 of page ${PAGES}, written as ordinary body text.`));

  await runTile('Import Docx');
  // The PDF's text is not saved anywhere: replacing it is asked first.
  await s.waitFor('the replace question', () => s.execute<boolean>(`return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace');`));
  await s.execute(`Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace').click();`);
  await s.waitFor('the imported Word document', async () => (await documentText()).startsWith('Dear reader'));
  expect(await documentText()).toBe('Dear reader| Item | Price || --- | --- || Tea | 3 |');
});

/** A PDF whose pages are only images of text, drawn by the window's own canvas. */
async function writeScannedPdf(): Promise<void> {
  const doc = new jsPDF({ unit: 'pt', format: 'a4' });
  for (let page = 1; page <= SCANNED_PAGES; page++) {
    const lines = [`Page ${page} of the scanned report`, 'The quick brown fox jumps', 'over the lazy dog'];
    const png = await app.session.execute<string>(
      `const c = document.createElement('canvas'); c.width = 1400; c.height = 90 * arguments[0].length + 40;
       const g = c.getContext('2d'); g.fillStyle = '#fff'; g.fillRect(0, 0, c.width, c.height);
       g.fillStyle = '#000'; g.font = '56px sans-serif';
       arguments[0].forEach((line, i) => g.fillText(line, 30, 90 * (i + 1)));
       return c.toDataURL('image/png');`,
      [lines],
    );
    if (page > 1) doc.addPage();
    doc.addImage(png, 'PNG', 40, 50, 500, 500 * ((90 * lines.length + 40) / 1400));
  }
  fs.writeFileSync(scanFile, Buffer.from(doc.output('arraybuffer')));
}

it('recognises the text of scanned pages with the engine the program carries', async () => {
  const s = app.session;
  await writeScannedPdf();
  const started = Date.now();
  await runTile('Import PDF');
  // The Word document is not saved anywhere either: once the pages are read, replacing it is asked.
  await s.waitFor('the replace question', () => s.execute<boolean>(`return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace');`));
  await s.execute(`Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace').click();`);
  await s.waitFor('the recognised pages', async () => (await documentText()).includes(`Page ${SCANNED_PAGES} of the scanned report`));
  const seconds = (Date.now() - started) / 1000;
  console.log(`Text recognition in the real window: ${SCANNED_PAGES} scanned pages in ${seconds.toFixed(2)} s, ${(seconds / SCANNED_PAGES).toFixed(2)} s per page`);
  const text = await documentText();
  for (let page = 1; page <= SCANNED_PAGES; page++) expect(text).toContain(`Page ${page} of the scanned report`);
  expect(text).toContain('The quick brown fox jumps');
});
