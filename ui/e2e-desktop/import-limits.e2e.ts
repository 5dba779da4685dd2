// Imports that would exhaust memory, in the real program: a Word document of a hundred kilobytes
// that unpacks past the limit is refused with the reason and the text kept, a PDF of a few
// kilobytes with a huge picture is read without the web process growing by gigabytes, and when
// the web process dies anyway the program says so in a native question and loads the page again.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeDocxBomb, makeHugeImagePdf } from '../src/import/testing/bombs';
import { launchDesktop, PROGRAM, waitForPage, type DesktopApp } from './desktop';

let dir: string;
let app: DesktopApp;
let script: string;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-limits-'));
  const bomb = path.join(dir, 'bomb.docx');
  fs.writeFileSync(bomb, await makeDocxBomb(120 * 1024 * 1024));
  const picture = path.join(dir, 'picture.pdf');
  fs.writeFileSync(picture, makeHugeImagePdf(14_000));
  script = path.join(dir, 'dialogs.json');
  const answers = [
    { kind: 'open', result: bomb },
    { kind: 'open', result: picture },
    { kind: 'ask', result: true },
  ];
  fs.writeFileSync(script, JSON.stringify({ answers }));
  app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script } });
  await app.session.setScriptTimeout(20_000);
  await waitForPage(app.session);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const readProc = (pid: string, file: string) => {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
};

/** The web process of this test's program: a child of the program started with this data home. */
function webProcess(): string {
  const pids = fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const ours = pids.filter((p) => readProc(p, 'cmdline').split('\0')[0] === PROGRAM && readProc(p, 'environ').includes(app.home));
  const child = pids.find((p) => readProc(p, 'comm').startsWith('WebKitWebProces') && ours.includes(readProc(p, 'stat').split(') ')[1]?.split(' ')[1]));
  if (!child) throw new Error('the web process was not found');
  return child;
}

/** The most memory the process has held since it started, in MB. */
const peakMb = (pid: string) => Number(/VmHWM:\s+(\d+) kB/.exec(readProc(pid, 'status'))?.[1] ?? 0) / 1024;

const documentText = () => app.session.execute<string>(`return document.getElementById('editor-textarea')?.textContent ?? '';`);
const dialogLog = () => (fs.existsSync(`${script}.log`) ? fs.readFileSync(`${script}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []);

async function runTile(title: string) {
  const s = app.session;
  await s.execute(
    `const b = Array.from(document.querySelectorAll('.menubar-bottom button')).find((b) => b.textContent.includes('Extra'));
     for (const type of ['mousedown', 'mouseup', 'click']) b.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));`,
  );
  await s.waitFor('the Extra dialog', () => s.execute<boolean>(`return !!document.querySelector('.auto-modal');`));
  await s.execute(`Array.from(document.querySelectorAll('.auto-modal button')).find((b) => b.textContent.includes(arguments[0])).click();`, [title]);
}

it('refuses a Word document that unpacks past the limit and reads a PDF with a huge picture, the web process staying small', async () => {
  const s = app.session;
  const pid = webProcess();
  const before = peakMb(pid);
  await s.execute(`document.querySelector('#editor-textarea .cm-content, #editor-textarea').focus();`);
  await s.execute(`document.execCommand('insertText', false, 'Keep me');`);
  await s.waitFor('the typed text', async () => (await documentText()) === 'Keep me');

  await runTile('Import Docx');
  await s.waitFor('the refusal', () =>
    s.execute<boolean>(`return Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent.includes('The Word document unpacks to more than 100 MB and was not imported.'));`),
  60_000);
  expect(await documentText()).toBe('Keep me');

  await runTile('Import PDF');
  await s.waitFor('the replace question', () => s.execute<boolean>(`return !!Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace');`), 120_000);
  await s.execute(`Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Replace').click();`);
  await s.waitFor('the imported PDF', async () => (await documentText()).startsWith('A page with a huge picture below.'));
  const grown = peakMb(pid) - before;
  console.log(`Web process peak grew by ${grown.toFixed(0)} MB over the two imports`);
  expect(grown).toBeLessThan(700);
}, 240_000);

it('says so in a native question when the web process dies, and loads the page again', async () => {
  const s = app.session;
  process.kill(Number(webProcess()), 'SIGKILL');
  await s.waitFor('the native question', async () => dialogLog().some((e) => e.kind === 'ask'), 30_000);
  const asked = dialogLog().find((e) => e.kind === 'ask');
  expect(asked.request.message).toContain('stopped unexpectedly');
  expect([asked.request.yes, asked.request.no, asked.result]).toEqual(['Reload', 'Quit', true]);
  await waitForPage(s);
  await s.waitFor('the editor', () => s.execute<boolean>(`return !!document.getElementById('editor-textarea');`), 30_000);
}, 120_000);
