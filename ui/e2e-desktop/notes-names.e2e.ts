// Notes named like the files Python's tools read ("test.txt", "Testing ideas.txt",
// "requirements.txt"), in the real window with trusted clicks and keys: in a library folder that
// is no Python project they save and delete like any note; in a Python project inside it the
// window says why Save and Delete are refused, and what to do, never to try again.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { editorLines, type DesktopApp } from './desktop';
import { pressCtrl, type Session } from './driver';
import { ASKED, clickNote, clickOn, noteRow, noticed, openPanel, startWithLibrary } from './notes-panel';

const END = '\uE010';
const REFUSED = /it lies in a Python project, where pytest runs files named "test….txt" and pip reads requirement files/;

let dir: string;
let folder: string;
let app: DesktopApp;
let s: Session;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-notes-names-'));
  folder = path.join(dir, 'library');
  fs.mkdirSync(path.join(folder, 'tool'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'test.txt'), 'Test');
  fs.writeFileSync(path.join(folder, 'Testing ideas.txt'), 'Ideas');
  fs.writeFileSync(path.join(folder, 'requirements.txt'), 'Bread');
  // A Python project inside the library: a folder of modules, no settings file.
  fs.writeFileSync(path.join(folder, 'tool', 'tool.py'), 'print(1)\n');
  fs.writeFileSync(path.join(folder, 'tool', 'testing.txt'), '>>> 1');
  ({ app, session: s } = await startWithLibrary(dir, folder));
});
afterAll(async () => {
  await app?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const notices = () => s.execute<string[]>('return window.__notices;');
/** Waits for a notice that passes `test`; a wait that runs out names the notices shown. */
const noticedLike = (what: string, test: (notice: string) => boolean) =>
  s.waitFor(what, async () => {
    const shown = await notices();
    if (shown.some(test)) return true;
    throw new Error(`shown: ${shown.join(' | ')}`);
  });

async function open(title: string, text: string): Promise<void> {
  await clickNote(s, title);
  await s.waitFor(`"${title}" in the editor`, async () => (await editorLines(s)) === text);
}

async function editAndSave(more: string): Promise<void> {
  await s.click(await s.findElement('#editor-textarea .cm-line'));
  await pressCtrl(s, END);
  await s.typeKeys(more);
  await pressCtrl(s, 's');
}

async function remove(title: string): Promise<void> {
  await openPanel(s);
  await clickOn(s, `${title}'s Delete button`, `const r = (() => { ${noteRow(title)} })(); return r && r.querySelector('.rorodivoz-note-delete');`, ASKED);
  await clickOn(s, 'the Delete button of the question', "return document.querySelector('.confirm-dialog-confirm');");
}

it('outside a Python project, notes named like test or requirement files save and delete', async () => {
  for (const [title, file, text] of [
    ['test.txt', 'test.txt', 'Test'],
    ['requirements.txt', 'requirements.txt', 'Bread'],
  ]) {
    await open(title, text);
    await editAndSave(' saved');
    await noticed(s, `Saved "${title}"`);
    expect(fs.readFileSync(path.join(folder, file), 'utf8')).toBe(`${text} saved`);
  }
  await remove('Testing ideas.txt');
  await noticed(s, 'Deleted "Testing ideas.txt"');
  expect(fs.existsSync(path.join(folder, 'Testing ideas.txt'))).toBe(false);
});

it('in a Python project, Save and Delete of such a note say why, and the file stays', async () => {
  await open('testing.txt', '>>> 1');
  await editAndSave(' changed');
  await noticedLike('the reason of the refused save', (n) => n.startsWith('Nothing was written to "tool/testing.txt": ') && REFUSED.test(n));
  await remove('testing.txt');
  await noticedLike('the reason of the refused delete', (n) => n.startsWith('"tool/testing.txt" was not deleted: ') && REFUSED.test(n));
  expect(fs.readFileSync(path.join(folder, 'tool', 'testing.txt'), 'utf8')).toBe('>>> 1');
  const shown = await notices();
  expect(shown.filter((n) => /try again|Failed to delete note|Failed to save cloud note/i.test(n))).toEqual([]);
});
