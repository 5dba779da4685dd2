// The notes library with no network: the program runs where only loopback exists, a fresh network
// namespace made with `unshare --net` (the driver and the program in it, the driver reached
// through a Unix socket; see isolationUnavailable in driver.ts). The page sees itself offline. A
// library folder on this computer works as it does online, with trusted clicks and keys in the
// real window; a cloud store's note keeps the offline rules. Skipped, saying why, where no
// namespace can be made.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { editorLines, type DesktopApp } from './desktop';
import { isolationUnavailable, pressCtrl, type Session } from './driver';
import { clickNote, clickOn, noteRow, noticed, notesHarness, openPanel, panelButton, startWithLibrary } from './notes-panel';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const RETURN = '\uE007';
const END = '\uE010';
const why = isolationUnavailable();
if (why) console.warn(`notes-offline: skipped, the program cannot be run without a network here (${why})`);

describe.skipIf(why !== null)('with only loopback (a fresh network namespace)', () => {
  let dir: string;
  let folder: string;
  let app: DesktopApp;
  let s: Session;

  beforeAll(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-notes-offline-'));
    folder = path.join(dir, 'library');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, 'alpha.md'), '# Alpha\n\nwritten before the train left\n');
    ({ app, session: s } = await startWithLibrary(dir, folder, { isolated: true }));
  });
  afterAll(async () => {
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  const file = (name: string) => fs.readFileSync(path.join(folder, name), 'utf8');
  const modalButton = (text: string) =>
    `return Array.from(document.querySelectorAll('.modal-dialog button')).find((b) => b.textContent === '${text}') ?? null;`;
  const question = () => s.execute<string | null>("return document.querySelector('.modal-dialog h3')?.textContent ?? null;");

  it('the page sees no network', async () => {
    expect(await s.execute<boolean>('return navigator.onLine;')).toBe(false);
  });

  it('a note of the library opens with its text; Ctrl+S writes it at once, and asks first when another program changed it', async () => {
    await clickNote(s, 'alpha');
    await s.waitFor('the note in the editor', async () => (await editorLines(s)) === '# Alpha\n\nwritten before the train left\n');

    await s.click(await s.findElement('#editor-textarea .cm-line'));
    await pressCtrl(s, END);
    await s.typeKeys('on the train');
    await pressCtrl(s, 's');
    await noticed(s, 'Saved "alpha"');
    expect(file('alpha.md')).toBe('# Alpha\n\nwritten before the train left\non the train');

    // The usual check of what is on disk: another program's change is not written over unasked.
    fs.appendFileSync(path.join(folder, 'alpha.md'), '\na line from another program\n');
    await s.typeKeys(', still');
    await pressCtrl(s, 's');
    await s.waitFor('the changed-file question', async () => (await question()) === 'File changed on disk');
    expect(file('alpha.md')).toBe('# Alpha\n\nwritten before the train left\non the train\na line from another program\n');
    await clickOn(s, 'Cancel', modalButton('Cancel'));
    await s.waitFor('the question to close', async () => (await question()) === null);
  });

  it('New Note writes its file', async () => {
    await openPanel(s);
    await clickOn(s, 'the New Note button', panelButton('New Note'));
    await s.waitFor('the title field', () => s.execute<boolean>("return document.activeElement?.matches('.rorodivoz-create input') ?? false;"));
    await s.typeKeys(`Beta${RETURN}`);
    await noticed(s, 'Created note "Beta"');
    expect(file('beta.md')).toMatch(/^# Beta\n\nCreated on /);
  });

  it('Sync follows a note whose file another program moved into a folder, and Ctrl+S writes the moved file', async () => {
    await openPanel(s);
    await clickOn(s, 'the note "Beta"', noteRow('Beta'));
    // The text left unsaved above is let go.
    const shown = async () => (await editorLines(s)).startsWith('# Beta\n');
    await s.waitFor('the note, or the unsaved-changes question', async () => (await shown()) || (await question()) === 'Unsaved changes');
    if (!(await shown())) await clickOn(s, 'Discard', modalButton('Discard'));
    await s.waitFor('the note in the editor', shown);
    // The panel closes once the note is open.
    await s.waitFor('the panel to close', () => s.execute<boolean>("return !document.querySelector('.rorodivoz-sidebar-open');"));
    const created = file('beta.md');
    fs.mkdirSync(path.join(folder, 'sub'));
    fs.renameSync(path.join(folder, 'beta.md'), path.join(folder, 'sub', 'beta.md'));

    await openPanel(s);
    const before = (await s.execute<string[]>('return window.__notices;')).length;
    // Pressed again until the sync has begun (a press the panel was not ready for changes nothing).
    await clickOn(s, 'the Sync button', panelButton('Sync'), `return window.__notices.length > ${before};`);
    const outcome = await s.waitFor('the sync\'s notice', async () =>
      (await s.execute<string[]>('return window.__notices;'))
        .slice(before)
        .find((n) => /^(Successfully synced|All files are up to date|Sync completed|Cannot sync)/.test(n)),
    );
    expect(outcome).toMatch(/^(Successfully synced \d+ files?|All files are up to date)$/);

    await s.click(await s.findElement('#editor-textarea .cm-line'));
    await pressCtrl(s, END);
    await s.typeKeys('moved, and written on the train');
    await pressCtrl(s, 's');
    await noticed(s, 'Saved "Beta"');
    expect(file('sub/beta.md')).toBe(`${created}moved, and written on the train`);
    expect(fs.readdirSync(folder).sort()).toEqual(['alpha.md', 'sub']);
  });

  it('a cloud store\'s note still shows the offline text and holds its save', async () => {
    // The notes library of the page, over the library above and a cloud store that still counts
    // as signed in; it answers nothing and records whatever is asked of it.
    await s.execute(`${await notesHarness()}\nreturn true;`);
    const result = await s.executeAsync<{ ok: boolean; v?: Record<string, unknown>; e?: string }>(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const asked = [];
         const refuse = (what) => async () => { asked.push(what); throw new Error('network unreachable'); };
         const cloud = {
           name: 'box', displayName: 'Box', icon: '📦',
           isAuthenticated: async () => true,
           authenticate: refuse('authenticate'), disconnect: refuse('disconnect'),
           createApplicationFolder: refuse('createApplicationFolder'), listFiles: refuse('listFiles'),
           downloadFile: refuse('downloadFile'), uploadFile: refuse('uploadFile'),
           updateFile: refuse('updateFile'), deleteFile: refuse('deleteFile'),
         };
         const m = window.notesDesktop.make([cloud]);
         await m.ensureProvidersReady();
         await m.metadataManager.updateProviderMetadata('box', { connected: true, applicationFolderId: 'folder-1', lastSync: new Date(), displayName: 'Box', icon: '📦' });
         const note = { id: 'note_box_1', title: 'Trip', fileName: 'trip.md', provider: 'box', cloudFileId: 'file-1',
           lastModified: new Date(), lastSynced: new Date(), size: 10, checksum: 'unknown' };
         await m.metadataManager.addNote(note);
         const opened = await m.openNote(note.id);
         const saved = await m.saveNote(note.id, '# Trip\\n\\nwritten offline');
         const created = await m.createNote('box', 'Another').then(() => 'created', (e) => e.message);
         return { opened, queued: saved.queued, pending: m.hasPendingSaves(), created, asked };
       })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
      [],
      HANG_LIMIT_MS,
    );
    expect(result.e).toBeUndefined();
    expect(result.v).toEqual({
      opened: '# Trip\n\n*This note is not available offline. Please connect to the internet to view the latest content.*',
      queued: true,
      pending: true,
      created: 'Cannot create notes while offline',
      asked: [],
    });
  });
});
