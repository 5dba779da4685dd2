// Where a note's file lies, as the real window shows it with trusted clicks and keys: two notes of
// one title in different folders of a library are told apart in the list by their folder, and a
// note whose file has gone asks where to save in the folder the file was in, proposing the note's
// title (".qvlt" for an encrypted note, which is written encrypted). The scripted dialogs' log
// shows each save dialog's folder and name.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { editorLines, type DesktopApp } from './desktop';
import { pressCtrl, type Session } from './driver';
import { clickNote, noteRows, noticed, startWithLibrary } from './notes-panel';
import { decryptBytesToText, encryptTextToBytes } from '../src/vault/qvlt';

const RETURN = '\uE007';
const END = '\uE010';
const PASSWORD = 'train-ticket-7';
/** The file types of the Markdown save dialog. */
const MARKDOWN = ['md', 'markdown', 'txt'];

let dir: string;
let folder: string;
let kept: string;
let keptPlain: string;
let app: DesktopApp;
let s: Session;
let script: string;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-notes-places-'));
  folder = path.join(dir, 'library');
  kept = path.join(dir, 'kept.qvlt');
  keptPlain = path.join(dir, 'gone-kept.md');
  fs.mkdirSync(path.join(folder, 'archive'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'archive', 'delta.md'), '# Delta, moved into the archive\n');
  fs.writeFileSync(path.join(folder, 'delta.md'), '# Delta, the one that took its name\n');
  fs.writeFileSync(path.join(folder, 'gone.md'), '# Gone\n');
  fs.writeFileSync(path.join(folder, 'secret.qvlt'), encryptTextToBytes('# Secret\n', PASSWORD));
  // The save dialogs after the folder picker, answered with a place outside the library.
  ({ app, session: s, script } = await startWithLibrary(dir, folder, {
    answers: [
      { kind: 'save', result: keptPlain },
      { kind: 'save', result: kept },
    ],
  }));
});
afterAll(async () => {
  await app?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

/** The save dialogs asked for so far: the path each proposed, and its file types. */
const saveRequests = () =>
  fs
    .readFileSync(`${script}.log`, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line) as { kind: string; request: { defaultPath?: string; filters?: Array<{ extensions: string[] }> } })
    .filter((entry) => entry.kind === 'save')
    .map((entry) => ({ defaultPath: entry.request.defaultPath, extensions: entry.request.filters?.flatMap((f) => f.extensions) }));

/** Opens the note of that title with a trusted click; its text is in the editor. */
async function open(title: string, text: string, password?: string): Promise<void> {
  await clickNote(s, title);
  if (password) {
    await s.waitFor('the password field', () => s.execute<boolean>("return document.activeElement?.matches('.password-modal input') ?? false;"));
    await s.typeKeys(`${password}${RETURN}`);
  }
  await s.waitFor(`"${title}" in the editor`, async () => (await editorLines(s)) === text);
}

/** Types at the end of the text and presses Ctrl+S. */
async function editAndSave(more: string): Promise<void> {
  await s.click(await s.findElement('#editor-textarea .cm-line'));
  await pressCtrl(s, END);
  await s.typeKeys(more);
  await pressCtrl(s, 's');
}

it('two notes of one title: the one below the library\'s top shows its folder beside the title', async () => {
  await s.waitFor('the notes in the list', async () => (await noteRows(s)).length === 4);
  expect((await noteRows(s)).sort()).toEqual(['archive/ delta', 'delta', 'gone', 'secret']);
});

it('a note whose file is gone asks where to save in the library\'s folder, proposing its title with ".md"', async () => {
  await open('gone', '# Gone\n');
  fs.rmSync(path.join(folder, 'gone.md'));
  await editAndSave('written after the file went');
  await noticed(s, 'The file of "gone" is missing. Choose where to save the note.');
  await s.waitFor('the save dialog', async () => saveRequests().length === 1);
  expect(saveRequests()).toEqual([{ defaultPath: path.join(folder, 'gone.md'), extensions: MARKDOWN }]);
  await s.waitFor('the note written where the user chose', async () => fs.existsSync(keptPlain));
  expect(fs.readFileSync(keptPlain, 'utf8')).toBe('# Gone\nwritten after the file went');
  expect(fs.existsSync(path.join(folder, 'gone.md'))).toBe(false);
});

it('an encrypted note whose file is gone proposes its title with ".qvlt" and is written there encrypted', async () => {
  await open('secret', '# Secret\n', PASSWORD);
  fs.rmSync(path.join(folder, 'secret.qvlt'));
  await editAndSave('still secret');
  await s.waitFor('the second save dialog', async () => saveRequests().length === 2);
  expect(saveRequests()[1]).toEqual({ defaultPath: path.join(folder, 'secret.qvlt'), extensions: ['qvlt'] });
  await noticed(s, 'File encrypted and saved successfully');
  expect(decryptBytesToText(new Uint8Array(fs.readFileSync(kept)), PASSWORD)).toBe('# Secret\nstill secret');
});
