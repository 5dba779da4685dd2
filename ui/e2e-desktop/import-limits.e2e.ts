// Imports that would exhaust memory, in the real program: a Word document of a hundred kilobytes
// that unpacks past the limit is refused with the reason and the text kept (also when bytes stand
// before its zip, which hides its directory from a check that trusts the offsets), a PDF of a few
// kilobytes with a huge picture is read without the web process growing by gigabytes, and when
// the web process dies anyway the program says so in a native question and loads the page again.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { makeDocxBomb, makeHugeImagePdf, withBytesBefore } from '../src/import/testing/bombs';
import { editorText, launchDesktop, peakMb, runExtraTile, waitForPage, webProcessOf, type DesktopApp } from './desktop';
import { pressCtrl } from './driver';

let dir: string;
let app: DesktopApp;
let script: string;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-limits-'));
  fs.writeFileSync(path.join(dir, 'bomb.docx'), await makeDocxBomb(120 * 1024 * 1024));
  fs.writeFileSync(path.join(dir, 'picture.pdf'), makeHugeImagePdf(14_000));
  fs.writeFileSync(path.join(dir, 'shifted.docx'), withBytesBefore(await makeDocxBomb(600 * 1024 * 1024), 32));
  script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(script, JSON.stringify({ answers: [] }));
  // The page's console goes to the driver's output: a page loaded again shows there.
  app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script, RIZU_CONSOLE: '1' } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
}, 2 * HANG_LIMIT_MS);

afterAll(async () => {
  await app?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const webProcess = () => webProcessOf(app);

const documentText = () => editorText(app.session);

/** Gives the shell's dialogs further answers (each request takes the next one in order). */
function answer(...more: unknown[]) {
  const { answers } = JSON.parse(fs.readFileSync(script, 'utf8'));
  fs.writeFileSync(script, JSON.stringify({ answers: [...answers, ...more] }));
}
const dialogLog = () => (fs.existsSync(`${script}.log`) ? fs.readFileSync(`${script}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []);

const runTile = (title: string) => runExtraTile(app.session, title);

/** A bound the web process must stay under whatever it is given: far below what would end it. */
const WEB_PROCESS_LIMIT_MB = 1536;

it('refuses a Word document of 600 MB text behind 32 bytes before its zip, the typed text kept and the web process under 1.5 GB', async () => {
  const s = app.session;
  const pid = webProcess();
  expect(pid, 'the web process').toBeDefined();
  const editor = await s.waitFor('the editor', () => s.findElement('#editor-textarea').catch(() => null));
  await s.click(editor!);
  await s.typeKeys('Unsaved words');
  await s.waitFor('the typed text', async () => (await documentText()) === 'Unsaved words');

  answer({ kind: 'open', result: path.join(dir, 'shifted.docx') });
  await runTile('Import Docx');
  const refusal = "Failed to import: The Word document's table of contents is not where the file says it is, so its unpacked size cannot be checked against the 100 MB limit and it was not imported.";
  // Waits for the refusal, or gives up as soon as the web process has grown past the bound.
  const outcome = await s.waitFor('the refusal or the web process past its bound', async () =>
    peakMb(pid!) > WEB_PROCESS_LIMIT_MB
      ? 'grown'
      : (await s.execute<boolean>(`return Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent.includes(arguments[0]));`, [refusal])) && 'refused',
  );
  expect(outcome).toBe('refused');
  expect(await documentText()).toBe('Unsaved words');
  expect(peakMb(pid!)).toBeLessThan(WEB_PROCESS_LIMIT_MB);
  // The rest of the file starts from an empty editor, as it would after a start.
  await s.click(editor!);
  await pressCtrl(s, 'a');
  await s.typeKeys('\uE003');
  await s.waitFor('the emptied editor', async () => (await documentText()) === '');
}, 4 * HANG_LIMIT_MS);

it('refuses a Word document that unpacks past the limit and reads a PDF with a huge picture, the web process staying small', async () => {
  const s = app.session;
  answer({ kind: 'open', result: path.join(dir, 'bomb.docx') }, { kind: 'open', result: path.join(dir, 'picture.pdf') });
  const pid = webProcess();
  expect(pid, 'the web process').toBeDefined();
  const before = peakMb(pid!);
  await s.execute(`document.querySelector('#editor-textarea .cm-content, #editor-textarea').focus();`);
  await s.execute(`document.execCommand('insertText', false, 'Keep me');`);
  await s.waitFor('the typed text', async () => (await documentText()) === 'Keep me');

  await runTile('Import Docx');
  await s.waitFor('the refusal', () =>
    s.execute<boolean>(`return Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent.includes('The Word document unpacks to more than 100 MB and was not imported.'));`),
  );
  expect(await documentText()).toBe('Keep me');

  await runTile('Import PDF');
  await s.waitFor('the replace question', () => s.execute<boolean>(`return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace');`));
  await s.execute(`Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace').click();`);
  await s.waitFor('the imported PDF', async () => (await documentText()).startsWith('A page with a huge picture below.'));
  const grown = Math.round(peakMb(pid!) - before);
  expect(grown, `the web process's peak grew by ${grown} MB over the two imports`).toBeLessThan(700);
}, 4 * HANG_LIMIT_MS);

// Last: the driver's session ends with the page it drove.
it('says so in a native question when the web process dies, and Reload loads the editor again', async () => {
  answer({ kind: 'ask', result: true });
  const starts = () => app.driver.log().split('Setting up Desktop event listeners').length - 1;
  const started = starts();
  const pid = webProcess();
  expect(pid, 'the web process').toBeDefined();
  process.kill(Number(pid), 'SIGKILL');
  const s = app.session;
  await s.waitFor('the native question', async () => dialogLog().some((e) => e.kind === 'ask'));
  const asked = dialogLog().find((e) => e.kind === 'ask');
  expect(asked.request.message).toBe('The editor stopped unexpectedly and the window is now empty. Changes that were not saved are lost.\n\nReload the editor?');
  expect([asked.request.title, asked.request.yes, asked.request.no, asked.result]).toEqual(['RizuRazede', 'Reload', 'Quit', true]);
  // A new web process runs the interface from its start again.
  await s.waitFor('the editor loaded again', async () => starts() > started && webProcess() !== undefined && webProcess() !== pid);
}, 3 * HANG_LIMIT_MS);
