// What Ctrl+S does in the real window, and what the window says of it: saves pressed in a burst
// run one after another (the program's own write is never taken for another program's, and the
// editor keeps its newest text); a file another program deleted or moved away is written again
// under its old name, and the window says so; a repository's text file named like pytest's files
// saves outside a Python project, and inside one the window says why it is refused.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { editorLines as editorText, launchDesktop, press, waitForPage, type DesktopApp } from './desktop';
import { driverCall, pressCtrl, type Session } from './driver';
import { realWindow } from './xinput';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const END = '\uE010';
const SAVED_AGAIN = '"notes.md" had been deleted or moved away by another program: it is written again under its old name.';

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-saves-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

const question = (s: Session) => s.execute<string | null>("return document.querySelector('.modal-dialog h3')?.textContent ?? null;");

/** Every notice the window has shown since `watchNotices`, past its own closing. */
const notices = (s: Session) => s.execute<string[]>('return window.__notices;');
const watchNotices = (s: Session) =>
  s.execute(
    `window.__notices = [];
     new MutationObserver(() => {
       for (const m of document.querySelectorAll('.toast-message')) {
         if (!m.__seen || m.__seen !== m.textContent) { m.__seen = m.textContent; window.__notices.push(m.textContent.trim()); }
       }
     }).observe(document.body, { childList: true, subtree: true, characterData: true });`,
  );

async function start(args: string[], env: Record<string, string> = {}): Promise<Session> {
  app = await launchDesktop({ args, env });
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  await s.waitFor('the editor', () => s.execute<boolean>("return !!document.querySelector('.cm-content');"));
  await watchNotices(s);
  return s;
}

async function typeAtEnd(s: Session, text: string) {
  const id = await s.findElement('#editor-textarea');
  await s.click(id);
  await pressCtrl(s, END);
  await driverCall('POST', `${s.server}/session/${s.id}/element/${id}/value`, { text });
}

it('Ctrl+S, Ctrl+Z, Ctrl+S, Ctrl+Y, Ctrl+S in a burst: one save after another, no question, the newest text kept', async () => {
  const file = path.join(fs.mkdtempSync(path.join(dir, 'burst-')), 'big.md');
  // About 5 MB: each save is still under way when the next Ctrl+S comes, even on an idle machine.
  const line = 'A line of a large document, long enough that a save of it takes a while.\n';
  const text = line.repeat(70_000);
  fs.writeFileSync(file, text);
  const s = await start([file]);
  await s.waitFor('the document in the editor', async () => (await s.title()) === 'big.md - RizuRazede');
  await typeAtEnd(s, 'pasted');
  await s.waitFor('the edit', async () => (await editorText(s)).endsWith('pasted'));
  const wanted = `${text}pasted`;
  // Real keys through the X server, in one run with no pause between them.
  (await realWindow(app!, s)).play('key --delay 0 ctrl+s ctrl+z ctrl+s ctrl+y ctrl+s');
  // Every one of the three saves has ended (or one asked): none is pending, and the file stays as
  // the last one wrote it.
  const saved = async () => (await notices(s)).filter((n) => n === 'File saved successfully!').length;
  await s.waitFor('the three saves to end', async () => (await question(s)) !== null || (await saved()) >= 3);
  expect(await question(s)).toBeNull();
  expect(await saved()).toBe(3);
  await s.waitFor('no save pending', () => s.execute<boolean>("return !Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent.includes('Saving'));"));
  expect(await question(s)).toBeNull();
  expect(fs.readFileSync(file, 'utf8')).toBe(wanted);
  expect((await editorText(s)).endsWith('pasted')).toBe(true);
  expect((await notices(s)).filter((n) => n.includes('changed by another program'))).toEqual([]);
});

it('a file deleted, then one moved into another folder: written again under its old name, and the window says so', async () => {
  const folder = fs.mkdtempSync(path.join(dir, 'gone-'));
  const file = path.join(folder, 'notes.md');
  fs.writeFileSync(file, '# Notes\n');
  const s = await start([file]);
  await s.waitFor('the file in the editor', async () => (await editorText(s)) === '# Notes\n');

  await typeAtEnd(s, 'one');
  fs.rmSync(file);
  await pressCtrl(s, 's');
  await s.waitFor('the file written again', async () => fs.existsSync(file) && fs.readFileSync(file, 'utf8') === '# Notes\none');
  await s.waitFor('the notice of it', async () => (await notices(s)).includes(SAVED_AGAIN));

  const moved = path.join(folder, 'archive', 'notes.md');
  fs.mkdirSync(path.dirname(moved));
  fs.renameSync(file, moved);
  await typeAtEnd(s, ' two');
  await pressCtrl(s, 's');
  await s.waitFor('the file written again', async () => fs.existsSync(file) && fs.readFileSync(file, 'utf8') === '# Notes\none two');
  await s.waitFor('the second notice', async () => (await notices(s)).filter((n) => n === SAVED_AGAIN).length === 2);
  expect(fs.readFileSync(moved, 'utf8')).toBe('# Notes\none');
  expect(await question(s)).toBeNull();
});

it("a repository's testing.txt from the file list saves outside a Python project; inside one the window says why not", async () => {
  const plain = path.join(dir, 'plain-repo');
  const python = path.join(dir, 'python-repo');
  for (const repo of [plain, python]) {
    fs.mkdirSync(repo);
    execFileSync('git', ['init', '-q', repo]);
    fs.writeFileSync(path.join(repo, 'testing.txt'), 'Ideas');
  }
  fs.mkdirSync(path.join(python, 'tests'));
  fs.writeFileSync(path.join(python, 'tests', 'test_a.py'), 'def test_a():\n    pass\n');
  const script = path.join(dir, 'dialogs-repos.json');
  fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: plain }, { kind: 'open', result: python }] }));
  const s = await start([], { RIZU_TEST_DIALOGS: script });
  const openFromList = async (repo: string) => {
    await press(s, 'button[title="Git Operations"]', 'KevoGit');
    await press(s, '.git-modal .git-tile', 'Open Repository');
    await s.waitFor('testing.txt in the file list', () =>
      s.execute<boolean>(
        `const li = [...document.querySelectorAll('.file-browser-modal li')].find((e) => e.textContent.includes('testing.txt'));
         if (li) li.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
         return !!li;`,
      ),
    );
    await s.waitFor(`${repo}'s file in the editor`, async () => (await editorText(s)) === 'Ideas');
    await s.waitFor('the file list to close', () => s.execute<boolean>("return !document.querySelector('.file-browser-modal');"));
  };

  await openFromList(plain);
  await typeAtEnd(s, ' saved');
  await pressCtrl(s, 's');
  await s.waitFor('the file saved', async () => fs.readFileSync(path.join(plain, 'testing.txt'), 'utf8') === 'Ideas saved');

  await openFromList(python);
  await typeAtEnd(s, ' refused');
  await pressCtrl(s, 's');
  const reason = `Nothing was written to "${path.join(python, 'testing.txt')}": it lies in a Python project, where pytest runs files named "test….txt"`;
  await s.waitFor('the reason', async () => (await notices(s)).some((n) => n.startsWith(reason)));
  expect(fs.readFileSync(path.join(python, 'testing.txt'), 'utf8')).toBe('Ideas');
  expect((await notices(s)).filter((n) => /not a text file|choose another kind of file|try again/i.test(n))).toEqual([]);
});

it('a save cut short left newer text beside the document: opening it offers that text, and Save puts it under the name', async () => {
  const folder = fs.mkdtempSync(path.join(dir, 'left-'));
  const file = path.join(folder, 'notes.md');
  const left = path.join(folder, '.notes.md.rizu-Ab12Cd');
  fs.writeFileSync(file, '# Notes\nold\n');
  fs.writeFileSync(left, '# Notes\nnewer\n');
  const minuteAgo = new Date(Date.now() - 60_000);
  fs.utimesSync(file, minuteAgo, minuteAgo); // the save was killed after it wrote its temporary
  const s = await start([file]);
  await s.waitFor('the offer', async () => (await question(s)) === 'Text left by a save that was cut short');
  expect(await editorText(s)).toBe('# Notes\nold\n');
  await press(s, '.modal-dialog button', 'Open that text');
  await s.waitFor('the newer text in the editor', async () => (await editorText(s)) === '# Notes\nnewer\n');
  expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\nold\n');
  expect(fs.readFileSync(left, 'utf8')).toBe('# Notes\nnewer\n');
  await pressCtrl(s, 's');
  await s.waitFor('the newer text saved', async () => (await notices(s)).includes('File saved successfully!'));
  expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\nnewer\n');
  expect(await question(s)).toBeNull();
});
