// The exports in the real window through scripted save dialogs: each writes exactly the file the
// dialog names, the document stays the current file, a cancelled dialog writes nothing, and a
// failed write says so in the message box.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { pdfPageCount } from '../src/export/targets';
import { decryptBytesToText } from '../src/vault/qvlt';
import { launchDesktop, waitForPage, webProcessOf, type DesktopApp } from './desktop';
import { driverCall } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let app: DesktopApp;
let dir: string;
let script: string;
let doc: string;
const out = (name: string) => path.join(dir, 'out', name);

const SECTION = [
  '## Section',
  '',
  'Prose with **bold**, *italic* and `code`, long enough to wrap in the preview pane at least once.',
  '',
  '| Name | Value |',
  '|------|-------|',
  '| a    | 1     |',
  '',
  '$$E = mc^2$$',
  '',
].join('\n');
const TEXT = `# Exported ✓\n\n${SECTION.repeat(30)}\`\`\`mermaid\ngraph TD\n  A --> B\n\`\`\`\n`;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-export-'));
  fs.mkdirSync(path.join(dir, 'out'));
  doc = path.join(dir, 'doc.md');
  fs.writeFileSync(doc, TEXT);
  script = path.join(dir, 'dialogs.json');
  const answers = ['copy.md', 'copy.txt', 'copy.qvlt', 'view.png', 'view.pdf'].map((f) => ({ kind: 'save', result: out(f) }));
  // A folder that does not exist: the write fails.
  answers.push({ kind: 'save', result: path.join(dir, 'missing', 'view.png') });
  fs.writeFileSync(script, JSON.stringify({ answers }));
  app = await launchDesktop({ args: [doc], env: { RIZU_TEST_DIALOGS: script } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  await app.session.waitFor('the document', async () => (await app.session.title()) === 'doc.md - RizuRazede');
});

afterAll(async () => {
  await app?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function exportBy(tile: string) {
  const s = app.session;
  await s.execute(`document.querySelector('.menubar button[title="Exports"]').click();`);
  await s.waitFor('the Export dialog', () => s.execute<boolean>(`return !!document.querySelector('.export-tile');`));
  await s.execute(
    `Array.from(document.querySelectorAll('.export-tile')).find((t) => t.textContent.includes(arguments[0])).click();`,
    [tile],
  );
}

const asked = () =>
  fs
    .readFileSync(`${script}.log`, 'utf8')
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line) as { kind: string; request: Record<string, unknown> });

/** The file once it exists and has stopped growing. */
async function written(file: string, timeoutMs = HANG_LIMIT_MS) {
  let size = -1;
  await app.session.waitFor(
    file,
    async () => {
      if (!fs.existsSync(file)) return false;
      const now = fs.statSync(file).size;
      const done = now > 0 && now === size;
      size = now;
      return done;
    },
    timeoutMs,
    250,
  );
  return fs.readFileSync(file);
}

it('writes Markdown, text, encrypted, PNG and PDF files where the save dialog says', async () => {
  const s = app.session;
  await exportBy('Export to Markdown');
  expect((await written(out('copy.md'))).toString('utf8')).toBe(TEXT);
  await exportBy('Export to TXT');
  expect((await written(out('copy.txt'))).toString('utf8')).toBe(TEXT);

  await exportBy('Export Encrypted');
  await s.waitFor('the password question', () => s.execute<boolean>(`return !!document.querySelector('.password-modal input');`));
  const input = await s.findElement('.password-modal input');
  await driverCall('POST', `${s.server}/session/${s.id}/element/${input}/value`, { text: 'desktop-pass\uE007' });
  const qvlt = await written(out('copy.qvlt'));
  expect(decryptBytesToText(new Uint8Array(qvlt), 'desktop-pass')).toBe(TEXT);
  await s.waitFor('the encrypted toast', () =>
    s.execute<boolean>(`return document.body.textContent.includes('File encrypted and saved successfully');`),
  );

  // The shell's module in the page's process gives the page its release; each image export, once
  // over, asks for it (counted here on the way to the real one).
  const web = webProcessOf(app);
  expect(web && fs.readFileSync(`/proc/${web}/maps`, 'utf8')).toContain('/page-extension/librizu_page.so');
  expect(
    await s.execute<string>(
      `const release = window.rizuReleaseMemory;
       window.__released = 0;
       window.rizuReleaseMemory = () => { window.__released++; release(); };
       return String(release);`,
    ),
  ).toContain('[native code]');
  const released = (n: number) => s.waitFor(`release ${n}`, () => s.execute<boolean>('return window.__released === arguments[0];', [n]));

  // The preview's height whenever every part of it is in the page (far parts wait as boxes of an
  // estimated height until the export puts them in), read each frame in the page itself.
  await s.execute(
    `const p = document.getElementById('preview-content');
     window.__whole = { seen: 0, height: 0 };
     const tick = () => {
       if (!p.querySelector(':scope > .preview-pending')) window.__whole = { seen: window.__whole.seen + 1, height: p.scrollHeight };
       window.__wholeWatch = requestAnimationFrame(tick);
     };
     tick();
     return null;`,
  );
  await exportBy('Export to PNG');
  const png = await written(out('view.png'));
  const whole = await s.execute<{ seen: number; height: number }>('cancelAnimationFrame(window.__wholeWatch); return window.__whole;');
  // Measured once the export has put the whole document in the preview and its size holds still.
  let last = '';
  const size = await s.waitFor('the preview holding still', async () => {
    const now = await s.execute<{ width: number; height: number }>(
      `const p = document.getElementById('preview-content'); return { width: p.scrollWidth, height: p.scrollHeight };`,
    );
    const same = JSON.stringify(now) === last;
    last = JSON.stringify(now);
    return same ? now : null;
  }, undefined, 250);
  if (!size) throw new Error('no preview size');
  expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
  await released(1);
  // The image header: width and height at twice the preview's full size, the height that of the
  // whole document as the export drew it (the last one seen with every part in the page).
  expect(whole.seen).toBeGreaterThan(0);
  const wholeHeight = whole.height;
  expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([size.width * 2, wholeHeight * 2]);

  await exportBy('Export to PDF');
  const pdf = (await written(out('view.pdf'))).toString('latin1');
  expect(pdf.startsWith('%PDF-')).toBe(true);
  expect(pdf.match(/\/Type \/Page\b/g)).toHaveLength(pdfPageCount(size.width, wholeHeight));
  expect(pdfPageCount(size.width, wholeHeight)).toBeGreaterThan(1);
  await released(2);

  // The copies left the document where it was.
  expect(await s.title()).toBe('doc.md - RizuRazede');
  expect(fs.readFileSync(doc, 'utf8')).toBe(TEXT);
  expect(asked().map((a) => [a.kind, a.request.defaultPath])).toEqual([
    ['save', 'vudozoderi.vo'],
    ['save', 'rizurazede.txt'],
    ['save', 'rizurazede.qvlt'],
    ['save', 'rizurazede.png'],
    ['save', 'rizurazede.pdf'],
  ]);
});

it('a failed write says why in a notice naming the file; a cancelled dialog writes nothing and says nothing', async () => {
  await exportBy('Export to PNG');
  const missing = path.join(dir, 'missing', 'view.png');
  const notice = () =>
    app.session.execute<string | undefined>(
      `return Array.from(document.querySelectorAll('.toast-error'), (t) => t.textContent.trim()).find((t) => t.includes(arguments[0]));`,
      [`Nothing was written to "${missing}": `],
    );
  await app.session.waitFor('the failure notice', notice);
  expect(asked().some((a) => a.kind === 'message')).toBe(false);

  // The answers have run out: the dialog counts as cancelled.
  const before = asked().length;
  await exportBy('Export to PDF');
  await app.session.waitFor('the cancelled dialog', async () => asked().length === before + 1);
  await new Promise((r) => setTimeout(r, 500));
  expect(asked().slice(before).map((a) => a.kind)).toEqual(['save']);
  expect(fs.readdirSync(path.join(dir, 'out')).sort()).toEqual(['copy.md', 'copy.qvlt', 'copy.txt', 'view.pdf', 'view.png']);
  expect(await app.session.execute<string>('return document.body.style.cursor;')).not.toBe('wait');
});
