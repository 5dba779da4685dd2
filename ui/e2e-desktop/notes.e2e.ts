// A local library over a real folder in the real program: the cloud manager with the local-library
// provider, the shell's own file service, and its folder dialog answered by a script.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { notesHarness } from './notes-panel';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let app: DesktopApp;
let dir: string;
let bundle: string;

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-notes-lib-'));
  fs.writeFileSync(path.join(dir, 'existing.md'), '# Existing\n');
  fs.mkdirSync(path.join(dir, 'sub'));
  fs.writeFileSync(path.join(dir, 'sub', 'deeper.md'), '# Deeper\n');
  bundle = await notesHarness();
  const script = path.join(dir, '..', `${path.basename(dir)}-dialogs.json`);
  fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: dir }] }));
  app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  await app.session.execute(`${bundle}\nreturn true;`);
});

afterAll(async () => {
  await app?.stop();
  if (dir) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(`${dir}-dialogs.json`, { force: true });
  }
});

it('connects a folder as a library, discovers its notes, creates, saves and removes', async () => {
  const result = await app.session.executeAsync<{ ok: boolean; v?: Record<string, unknown>; e?: string }>(
    `const done = arguments[arguments.length - 1];
     (async () => {
       const m = window.notesDesktop.make();
       const connected = await m.connectProvider('locallibrary');
       const found = (await m.listNotes()).map((n) => n.fileName).sort();
       const library = m.getLocalLibraries()[0];
       const note = await m.createNote('locallibrary', 'Desk Note');
       await m.saveNote(note.id, '# Desk Note\\n\\nsaved from the page');
       const dotted = await m.createNote('locallibrary', '.bashrc');
       const enc = new Uint8Array([81, 86, 76, 84, 48, 50, 0, 255, 9]);
       const vault = await m.uploadFile('locallibrary:' + library.id, 'vault.qvlt', enc);
       const back = Array.from(await m.openNote(vault.id));
       const sync = await m.syncNotes('locallibrary');
       const afterSync = (await m.listNotes()).length;
       await m.removeLocalLibrary(library.id);
       return { connected, found, libraryPath: library.path, noteFile: note.fileName, dotFile: dotted.fileName, back, sync: sync.success, afterSync, left: (await m.listNotes()).length };
     })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
    [],
    HANG_LIMIT_MS,
  );
  expect(result.e).toBeUndefined();
  expect(result.v).toEqual({
    connected: true,
    found: ['deeper.md', 'existing.md'],
    libraryPath: dir,
    noteFile: 'desk-note.md',
    dotFile: 'bashrc.md',
    back: [81, 86, 76, 84, 48, 50, 0, 255, 9],
    sync: true,
    afterSync: 5,
    left: 0,
  });
  expect(fs.readFileSync(path.join(dir, 'desk-note.md'), 'utf8')).toBe('# Desk Note\n\nsaved from the page');
  expect([...fs.readFileSync(path.join(dir, 'vault.qvlt'))]).toEqual([81, 86, 76, 84, 48, 50, 0, 255, 9]);
  expect(fs.readFileSync(path.join(dir, 'existing.md'), 'utf8')).toBe('# Existing\n');
  expect(fs.readdirSync(dir).filter((f) => f.startsWith('.'))).toEqual([]);
});

it('a new file is created, never in place of another, through the interface\'s writes on both roads', async () => {
  fs.writeFileSync(path.join(dir, 'taken.md'), 'theirs, text\n');
  fs.writeFileSync(path.join(dir, 'taken.qvlt'), 'theirs, bytes\n');
  const result = await app.session.executeAsync<{ ok: boolean; v?: Record<string, unknown>; e?: string }>(
    `const done = arguments[arguments.length - 1];
     const { fs } = window.notesDesktop;
     const dir = arguments[0];
     const refusal = (p) => p.then(() => 'written', (e) => (fs.isAlreadyExists(e) ? 'taken' : String(e)));
     (async () => ({
       text: await refusal(fs.writeTextFile(dir + '/taken.md', 'mine', { createNew: true })),
       bytes: await refusal(fs.writeFile(dir + '/taken.qvlt', new Uint8Array([1, 2, 3]), { createNew: true })),
       fresh: await refusal(fs.writeFile(dir + '/fresh.qvlt', new Uint8Array([1, 2, 3]), { createNew: true })),
     }))().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
    [dir],
    HANG_LIMIT_MS,
  );
  expect(result.e).toBeUndefined();
  expect(result.v).toEqual({ text: 'taken', bytes: 'taken', fresh: 'written' });
  expect(fs.readFileSync(path.join(dir, 'taken.md'), 'utf8')).toBe('theirs, text\n');
  expect(fs.readFileSync(path.join(dir, 'taken.qvlt'), 'utf8')).toBe('theirs, bytes\n');
  expect([...fs.readFileSync(path.join(dir, 'fresh.qvlt'))]).toEqual([1, 2, 3]);
});
