// Creating a note in a library folder linked through the notes panel, in the real window with trusted clicks and keys:
// New Note and Exports → Local Library under a name a file already holds leave that file's bytes
// as they were, write the new note beside it under a free name, and say which one. Delete on a
// note's row removes its file and nothing else.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { editorText, type DesktopApp } from './desktop';
import { pressCtrl, type Session } from './driver';
import { ASKED, barButton, clickOn, noticed, panelButton, startWithLibrary } from './notes-panel';

const RETURN = '\uE007';

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-notes-create-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

/** The program with `library` linked through the notes panel. */
async function start(library: string, args: string[] = []): Promise<Session> {
  const started = await startWithLibrary(dir, library, { args });
  app = started.app;
  return started.session;
}

function library(files: Record<string, string>): string {
  const folder = fs.mkdtempSync(path.join(dir, 'library-'));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), text);
  return folder;
}

it('New Note with a title a file holds: that file keeps its bytes, the note is "Delta 2"', async () => {
  const theirs = '# Delta\n\nAn hour of text that nobody has anywhere else.\n';
  const folder = library({ 'delta.md': theirs });
  const s = await start(folder);
  await clickOn(s, 'the New Note button', panelButton('New Note'));
  await s.waitFor('the title field', () => s.execute<boolean>("return document.activeElement?.matches('.rorodivoz-create input') ?? false;"));
  await s.typeKeys(`Delta${RETURN}`);
  await noticed(s, 'Created note "Delta 2"');

  expect(fs.readFileSync(path.join(folder, 'delta.md'), 'utf8')).toBe(theirs);
  expect(fs.readdirSync(folder).sort()).toEqual(['delta-2.md', 'delta.md']);
  expect(fs.readFileSync(path.join(folder, 'delta-2.md'), 'utf8')).toMatch(/^# Delta 2\n\nCreated on /);
  // The list gives both files their size as they are: under half a kilobyte, "0KB".
  const rows = () =>
    s.execute<string[]>(`return Array.from(document.querySelectorAll('.rorodivoz-note')).map((r) =>
      r.querySelector('.rorodivoz-note-title').textContent + ' ' + r.querySelector('.rorodivoz-note-meta').textContent.split('•').pop().trim());`);
  await s.waitFor('both notes in the list', async () => (await rows()).length === 2);
  expect((await rows()).sort()).toEqual(['Delta 2 0KB', 'delta 0KB']);
});

it('Exports → Local Library under a name a file holds: that file keeps its bytes, the export is beside it', async () => {
  const theirs = '# Gamma\n\nwritten by another program\n';
  const folder = library({ 'gamma.md': theirs });
  const doc = path.join(dir, 'report.md');
  const text = `# Report\n\n${'A line of the long document.\n'.repeat(2000)}`;
  fs.writeFileSync(doc, text);
  const s = await start(folder, [doc]);
  await s.waitFor('the document', async () => (await editorText(s)).startsWith('# Report'));

  await clickOn(s, 'the Exports button', barButton('Exports'));
  await clickOn(s, 'the Library tile', `return Array.from(document.querySelectorAll('.export-cloud-section .export-tile'))
    .find((t) => t.textContent.includes('Library')) ?? null;`);
  await s.waitFor('the name field', () => s.execute<boolean>("return document.activeElement?.matches('.file-name-input') ?? false;"));
  await pressCtrl(s, 'a');
  await s.typeKeys(`gamma${RETURN}`);
  await noticed(s, 'Created note "gamma 2"');
  await noticed(s, 'Saved "gamma 2"');

  expect(fs.readFileSync(path.join(folder, 'gamma.md'), 'utf8')).toBe(theirs);
  expect(fs.readdirSync(folder).sort()).toEqual(['gamma-2.md', 'gamma.md']);
  expect(fs.readFileSync(path.join(folder, 'gamma-2.md'), 'utf8')).toBe(text);
});

it('New Note titled with slashes and dots: a ".md" file inside the library, nothing outside it', async () => {
  const folder = library({});
  const s = await start(folder);
  const title = '../../Escape/../x.';
  await clickOn(s, 'the New Note button', panelButton('New Note'));
  await s.waitFor('the title field', () => s.execute<boolean>("return document.activeElement?.matches('.rorodivoz-create input') ?? false;"));
  await s.typeKeys(`${title}${RETURN}`);
  await noticed(s, `Created note "${title}"`);

  expect(fs.readdirSync(folder)).toEqual(['_.._escape_.._x.md']);
  expect(fs.readFileSync(path.join(folder, '_.._escape_.._x.md'), 'utf8')).toMatch(/^# \.\.\/\.\.\/Escape\/\.\.\/x\.\n\nCreated on /);
  expect(fs.readdirSync(path.dirname(folder)).filter((n) => /escape/i.test(n))).toEqual([]);
});

it("Delete on a note's row removes its file, and only that file", async () => {
  const folder = library({ 'alpha.md': '# Alpha\n', 'beta.txt': 'Beta\n' });
  fs.mkdirSync(path.join(folder, 'drafts'));
  fs.writeFileSync(path.join(folder, 'drafts', 'gamma.md'), '# Gamma\n');
  const s = await start(folder);
  const row = (title: string) =>
    `return Array.from(document.querySelectorAll('.rorodivoz-note')).find((r) => r.querySelector('.rorodivoz-note-title').textContent === '${title}') ?? null;`;
  await s.waitFor('the note alpha in the list', async () => (await s.execute<unknown>(row('alpha'))) !== null);
  await clickOn(s, "alpha's Delete button", `const r = (() => { ${row('alpha')} })(); return r && r.querySelector('.rorodivoz-note-delete');`, ASKED);
  await clickOn(s, 'the Delete button of the question', "return document.querySelector('.confirm-dialog-confirm');");
  await noticed(s, 'Deleted "alpha"');

  expect(fs.readdirSync(folder).sort()).toEqual(['beta.txt', 'drafts']);
  expect(fs.readFileSync(path.join(folder, 'drafts', 'gamma.md'), 'utf8')).toBe('# Gamma\n');
  await s.waitFor('alpha gone from the list', async () => (await s.execute<unknown>(row('alpha'))) === null);
});
