// A document named on the command line as in a terminal: the program started in a folder with
// the name as typed there (`doc.md`, `../x.md`, `sub/x.md`). The file opens, and Ctrl+S writes
// that very file. Started in a folder that was removed, the program says so.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { editorLines, launchDesktop, programOf, waitForPage, type DesktopApp } from './desktop';
import { pressCtrl } from './driver';

const END = '\uE010';
let dir: string;
let here: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-start-folder-')));
  here = path.join(dir, 'docs');
  fs.mkdirSync(path.join(here, 'sub'), { recursive: true });
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => {
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

it.each([
  ['doc.md', 'docs/doc.md'],
  ['../x.md', 'x.md'],
  ['sub/x.md', 'docs/sub/x.md'],
])('`rizurazede %s` in a folder opens and saves %s', async (name, where) => {
  const file = path.join(dir, where);
  fs.writeFileSync(file, `# ${name}\n`);
  app = await launchDesktop({ args: [name], cwd: here });
  // Started as from a terminal there: the name as typed, the folder as the working folder.
  expect(programOf(app)).toMatchObject({ cwd: here });
  expect(programOf(app)?.argv.at(-1)).toBe(name);

  const s = app.session;
  await waitForPage(s);
  await s.waitFor('the file in the editor', async () => (await editorLines(s)) === `# ${name}\n`);
  await s.click(await s.findElement('#editor-textarea .cm-line'));
  await pressCtrl(s, END);
  await s.typeKeys('saved where it was named');
  await pressCtrl(s, 's');
  await s.waitFor('the file saved', async () => fs.readFileSync(file, 'utf8') === `# ${name}\nsaved where it was named`);
});

it('`rizurazede gone.md` in a folder removed before the start says the folder is gone', async () => {
  const gone = path.join(dir, 'gone');
  fs.mkdirSync(gone);
  app = await launchDesktop({ args: ['gone.md'], cwd: gone, beforeProgram: () => fs.rmdirSync(gone) });
  const s = app.session;
  await waitForPage(s);
  const toasts = () => s.execute<string[]>("return Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent.trim());");
  const notice = await s.waitFor('a notice about the command-line document', async () => (await toasts()).find((t) => t.includes('gone.md')));
  // In the interface's words (the shell's reason has no full stop).
  expect(notice).toContain('The folder RizuRazede was started in no longer exists, so "gone.md" cannot be opened.');
  expect(programOf(app)?.argv.at(-1)).toBe('gone.md');
});
