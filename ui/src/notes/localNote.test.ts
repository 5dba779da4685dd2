// A note of a local library on the desktop, over real files: a Save over a file that another
// program changed since the note was opened or saved asks first.
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAppStore } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import { installDesktopBridge, type TestBridge } from '../files/testing/desktopBridge';
import type { CloudStorageProvider } from '../cloud';
import type { CloudManager } from './cloudManager';
import type { NoteGlue } from './glue';

let bridge: TestBridge;
let root: string;
let manager: CloudManager;
let glue: NoteGlue;
const store = createAppStore();
store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));

beforeAll(async () => {
  root = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-local-note-'));
  bridge = installDesktopBridge();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  localStorage.clear();
  const { loadCloudProvider } = await import('../cloud');
  const { CloudManager } = await import('./cloudManager');
  const { OfflineManager } = await import('./offlineManager');
  const { createNoteGlue } = await import('./glue');
  const library = new (await loadCloudProvider('LocalLibraryProvider'))();
  manager = new CloudManager({ offline: new OfflineManager(), loadProviders: async (register) => register(library) });
  glue = createNoteGlue(store, async () => manager);
});
afterAll(() => {
  glue?.dispose();
  bridge?.uninstall();
  nodeFs.rmSync(root, { recursive: true, force: true });
});

/** Answers the open confirmation after checking it is the changed-file question. */
async function answer(label: 'Cancel' | 'Overwrite') {
  await vi.waitFor(() => expect(store.getState().confirm.open).toBe(true));
  const q = store.getState().confirm;
  expect([q.title, q.cancelLabel, q.alternative?.label, q.confirmLabel]).toEqual([
    'File changed on disk',
    'Cancel',
    'Reload from disk',
    'Overwrite',
  ]);
  store.actions.closeConfirm();
  if (label === 'Cancel') q.onCancel?.();
  else await q.onConfirm();
}

it('Save asks and writes nothing until the answer; Overwrite writes, and the next Save goes through', async () => {
  bridge.dialogAnswers.push(root);
  const lib = (await manager.addLocalLibrary('Desk notes'))!;
  const note = await manager.createNote('locallibrary', 'Plan', lib.id);
  const file = nodePath.join(lib.path, note.cloudFileId.split('::')[1]);
  await glue.handleCloudNoteSelect(note.id, await manager.openNote(note.id), note);
  const opened = nodeFs.readFileSync(file, 'utf8');
  expect(store.getState().text).toBe(opened);
  store.actions.textEdited('# Plan\n\nmine');
  nodeFs.appendFileSync(file, 'a line from another program\n');

  const first = glue.saveCurrentCloudNote();
  await answer('Cancel');
  await first;
  expect(nodeFs.readFileSync(file, 'utf8')).toBe(`${opened}a line from another program\n`);
  expect(store.getState().file.cloudNote!.hasUnsavedChanges).toBe(true);

  const second = glue.saveCurrentCloudNote();
  await answer('Overwrite');
  await second;
  expect(nodeFs.readFileSync(file, 'utf8')).toBe('# Plan\n\nmine');
  store.actions.textEdited('# Plan\n\nmine, more');
  await glue.saveCurrentCloudNote();
  expect(nodeFs.readFileSync(file, 'utf8')).toBe('# Plan\n\nmine, more');
  expect(store.getState().confirm.open).toBe(false);
});

it('linking a folder that holds notes lists them at once, without a Sync', async () => {
  const folder = nodeFs.mkdtempSync(nodePath.join(root, 'held-'));
  nodeFs.writeFileSync(nodePath.join(folder, 'One.md'), '# One\n');
  nodeFs.writeFileSync(nodePath.join(folder, 'Two.md'), '# Two\n');
  bridge.dialogAnswers.push(folder);
  const lib = (await manager.addLocalLibrary('Held'))!;
  const listed = (await manager.listNotes()).filter((n) => n.libraryId === lib.id).map((n) => n.title);
  expect(listed.sort()).toEqual(['One', 'Two']);
});

it('one note save and one Sync each leave one notice', async () => {
  const { attachCloudToasts, setCloudToastSink } = await import('./cloudToasts');
  attachCloudToasts((await import('../cloud')).cloudToastService);
  setCloudToastSink((message, type, options) => store.actions.showToast(message, type, options?.operation));
  const lib = manager.getLocalLibraries()[0];
  const note = await manager.createNote('locallibrary', 'Once', lib.id);
  await glue.handleCloudNoteSelect(note.id, await manager.openNote(note.id), note);
  store.actions.textEdited('# Once\n\nsaved once');
  const before = store.getState().toasts.length;
  await glue.saveCurrentCloudNote();
  expect(store.getState().toasts.slice(before).map((t) => t.message)).toEqual(['Saved "Once"']);
  const synced = store.getState().toasts.length;
  await manager.syncNotes('locallibrary');
  expect(store.getState().toasts.slice(synced)).toHaveLength(1);
});

it('the notes list gives each note its size as the file now is, in whole kilobytes', async () => {
  const { sizeLabel } = await import('./NotesParts');
  expect([24, 45, 511, 512, 600, 1024 * 1024].map(sizeLabel)).toEqual(['0KB', '0KB', '0KB', '1KB', '1KB', '1024KB']);

  const folder = nodeFs.mkdtempSync(nodePath.join(root, 'sized-'));
  nodeFs.writeFileSync(nodePath.join(folder, 'small.md'), 'x'.repeat(24));
  nodeFs.writeFileSync(nodePath.join(folder, 'grown.md'), 'x'.repeat(45));
  bridge.dialogAnswers.push(folder);
  const lib = (await manager.addLocalLibrary('Sized'))!;
  const sizes = async () =>
    Object.fromEntries((await manager.listNotes()).filter((n) => n.libraryId === lib.id).map((n) => [n.fileName, n.size]));
  expect(await sizes()).toEqual({ 'small.md': 24, 'grown.md': 45 });

  // Changed by another program: the next listing of the library gives the size it has now.
  nodeFs.appendFileSync(nodePath.join(folder, 'grown.md'), 'y'.repeat(555));
  await manager.syncNotes('locallibrary');
  expect(await sizes()).toEqual({ 'small.md': 24, 'grown.md': 600 });
});

it('a new note never takes a file\'s place: a taken title gets a number, also when the file came after the listing', async () => {
  const folder = nodeFs.mkdtempSync(nodePath.join(root, 'taken-'));
  const delta = nodePath.join(folder, 'delta.md');
  nodeFs.writeFileSync(delta, '# Delta\n\nan hour of text\n');
  bridge.dialogAnswers.push(folder);
  const lib = (await manager.addLocalLibrary('Taken'))!;
  expect(await manager.createNote('locallibrary', 'Delta', lib.id)).toMatchObject({ title: 'Delta 2', fileName: 'delta-2.md' });

  const provider = manager.getProvider('locallibrary')!;
  const listed = await provider.listFiles(lib.id);
  vi.spyOn(provider, 'listFiles').mockImplementationOnce(async () => {
    nodeFs.writeFileSync(nodePath.join(folder, 'late.md'), 'theirs');
    return listed;
  });
  expect(await manager.uploadFile(`locallibrary:${lib.id}`, 'late.md', 'mine')).toMatchObject({ fileName: 'late 2.md' });
  expect(nodeFs.readFileSync(delta, 'utf8')).toBe('# Delta\n\nan hour of text\n');
  expect(nodeFs.readFileSync(nodePath.join(folder, 'late.md'), 'utf8')).toBe('theirs');
});

describe('a note writes only its own file', () => {
  let lib: { id: string; path: string };
  const at = (rel: string) => nodePath.join(lib.path, rel);
  const recordOf = async (id: string) => (await manager.listNotes()).find((n) => n.id === id);
  /** Another program puts `theirs` under `path` right before the shell writes there (once). */
  const arrivesBeforeTheWrite = (path: string, theirs: string) => {
    bridge.beforeWrite = (target) => {
      if (target !== path) return;
      bridge.beforeWrite = undefined;
      nodeFs.writeFileSync(target, theirs);
    };
  };
  const openInEditor = async (id: string) => {
    const note = (await recordOf(id))!;
    await glue.handleCloudNoteSelect(id, await manager.openNote(id), note);
  };

  beforeAll(async () => {
    bridge.dialogAnswers.push(nodeFs.mkdtempSync(nodePath.join(root, 'own-')));
    lib = (await manager.addLocalLibrary('Own'))!;
  });

  it.each([
    ['Omega', 'omega.md'],
    ['Notes.md', 'notes.md'],
    ['../../Escape/../x', '_.._escape_.._x.md'],
    ['Report.', 'report.md'],
    ['v1.2 draft', 'v1.2-draft.md'],
    ['a/b', 'a_b.md'],
    ['Plan.txt', 'plan.txt.md'],
    ['...', 'untitled.md'],
  ])('a new note titled %j is stored as %j', async (title, fileName) => {
    const note = await manager.createNote('locallibrary', title, lib.id);
    expect(note).toMatchObject({ title, fileName, cloudFileId: `${lib.id}::${fileName}` });
    expect(nodeFs.readFileSync(at(fileName), 'utf8')).toMatch(/^# /);
    if (title === 'Report.') {
      expect(await manager.createNote('locallibrary', title, lib.id)).toMatchObject({ fileName: 'report-2.md' });
    }
  });

  // The name is free when the library is listed and when the provider looks; another program's
  // file arrives right before the write. It keeps its bytes, and ours takes the next free name.
  it.each([
    ['a new note', 'tardy.md', () => manager.createNote('locallibrary', 'Tardy', lib.id), 'tardy-2.md'],
    ['an upload', 'up.md', () => manager.uploadFile(`locallibrary:${lib.id}`, 'up.md', '# Up\n'), 'up 2.md'],
    ['an encrypted upload', 'vault.qvlt', () => manager.uploadFile(`locallibrary:${lib.id}`, 'vault.qvlt', Uint8Array.from([81, 86, 76, 84, 48, 50, 0, 255])), 'vault 2.qvlt'],
  ])('%s never replaces a file put under its name after the look', async (_, name, create, next) => {
    arrivesBeforeTheWrite(at(name), 'theirs, written a moment ago\n');
    expect(await create()).toMatchObject({ fileName: next });
    expect(nodeFs.readFileSync(at(name), 'utf8')).toBe('theirs, written a moment ago\n');
    expect(nodeFs.existsSync(at(next))).toBe(true);
  });

  it('a transfer into a folder never replaces a file put under its name after the look', async () => {
    const { runTransfer } = await import('./transfer');
    const source = nodeFs.mkdtempSync(nodePath.join(root, 'from-'));
    const out = nodeFs.mkdtempSync(nodePath.join(root, 'to-'));
    nodeFs.writeFileSync(nodePath.join(source, 'a.md'), '# A, mine\n');
    arrivesBeforeTheWrite(nodePath.join(out, 'a.md'), 'theirs\n');
    const counters = await runTransfer({
      manager,
      source: { kind: 'local', folder: source },
      target: { kind: 'local', folder: out },
      texts: { processing: '', noFiles: '' },
      onProgress: () => {},
      onCounters: () => {},
    });
    expect(counters).toEqual({ uploaded: 0, renamed: 1, skipped: 0, errors: 0 });
    expect(nodeFs.readFileSync(nodePath.join(out, 'a.md'), 'utf8')).toBe('theirs\n');
    const renamed = nodeFs.readdirSync(out).filter((n) => n !== 'a.md');
    expect(renamed.map((n) => nodeFs.readFileSync(nodePath.join(out, n), 'utf8'))).toEqual(['# A, mine\n']);
  });

  it('a note whose file was deleted is never pointed at another file of its name; its save asks where to write', async () => {
    const note = await manager.createNote('locallibrary', 'Gone', lib.id);
    await openInEditor(note.id);
    nodeFs.mkdirSync(at('archive'));
    nodeFs.writeFileSync(at('archive/gone.md'), '# Gone, the archived one\n');
    nodeFs.rmSync(at('gone.md'));
    await manager.syncNotes('locallibrary');
    expect(await recordOf(note.id)).toBeUndefined();
    await expect(manager.saveNote(note.id, 'mine')).rejects.toThrow(`Note with id ${note.id} not found`);

    store.actions.textEdited('# Gone\n\nmine');
    bridge.dialogAnswers.push(null);
    const asked = bridge.dialogCalls.length;
    await glue.saveCurrentCloudNote();
    // In the folder the note's file was in, proposing its title.
    expect(bridge.dialogCalls.slice(asked).map((c) => [c.cmd, c.options.defaultPath])).toEqual([['save', at('Gone.md')]]);
    expect(nodeFs.readFileSync(at('archive/gone.md'), 'utf8')).toBe('# Gone, the archived one\n');
    expect(nodeFs.existsSync(at('gone.md'))).toBe(false);
    expect(store.getState().file.cloudNote?.noteId).toBe(note.id);

    const elsewhere = nodePath.join(root, 'gone-kept.md');
    bridge.dialogAnswers.push(elsewhere);
    await glue.saveCurrentCloudNote();
    expect(nodeFs.readFileSync(elsewhere, 'utf8')).toBe('# Gone\n\nmine');
    expect(store.getState().file).toMatchObject({ path: elsewhere, cloudNote: null });
    expect(nodeFs.readFileSync(at('archive/gone.md'), 'utf8')).toBe('# Gone, the archived one\n');
  });

  it.each([
    ['moved into a subfolder under another name', (from: string, to: string) => nodeFs.renameSync(from, to)],
    // A copy and a removal (as across disks): another file, with the content the note last wrote.
    ['copied there and removed', (from: string, to: string) => (nodeFs.copyFileSync(from, to), nodeFs.rmSync(from))],
  ])('a note follows its own file %s', async (_, move) => {
    const note = await manager.createNote('locallibrary', 'Wander', lib.id);
    await manager.saveNote(note.id, '# Wander\n\nwritten here\n');
    nodeFs.mkdirSync(at('moved'), { recursive: true });
    move(at(note.fileName), at(`moved/${note.id}.md`));
    await manager.syncNotes('locallibrary');
    expect(await recordOf(note.id)).toMatchObject({ cloudFileId: `${lib.id}::moved/${note.id}.md` });
    await manager.saveNote(note.id, '# Wander\n\nsaved after the move\n');
    expect(nodeFs.readFileSync(at(`moved/${note.id}.md`), 'utf8')).toBe('# Wander\n\nsaved after the move\n');
  });

  it('a file found by a sync and never opened follows its move by identity alone', async () => {
    nodeFs.writeFileSync(at('found.md'), '# Found outside\n');
    await manager.syncNotes('locallibrary');
    const found = (await manager.listNotes()).find((n) => n.cloudFileId === `${lib.id}::found.md`)!;
    expect(found.checksum).toBe('unknown');
    // Edited by another program in place, then listed again: still the same file.
    nodeFs.writeFileSync(at('found.md'), '# Found outside, edited\n');
    await manager.syncNotes('locallibrary');
    nodeFs.mkdirSync(at('shelf'), { recursive: true });
    nodeFs.renameSync(at('found.md'), at('shelf/found-later.md'));
    await manager.syncNotes('locallibrary');
    expect(await recordOf(found.id)).toMatchObject({ cloudFileId: `${lib.id}::shelf/found-later.md` });
  });

  it.each([
    ['a note made from the editor', 'before the save', async () => {
      store.actions.setText('# Kappa\n\nfrom the editor\n');
      await glue.createCloudNoteFromEditor('Kappa', { provider: `locallibrary:${lib.id}` });
      return 'kappa.md';
    }],
    ['an opened note', 'between the look and the write', async () => {
      const note = await manager.createNote('locallibrary', 'Lambda', lib.id);
      await openInEditor(note.id);
      return note.fileName;
    }],
  ])('%s asks when another file was moved over its own %s; Cancel keeps that file', async (_, when, make) => {
    const name = await make();
    nodeFs.writeFileSync(at('other.md'), '# Other\n\nanother note, moved over it\n');
    const moveOver = () => nodeFs.renameSync(at('other.md'), at(name));
    if (when === 'before the save') moveOver();
    else bridge.beforeWrite = (target) => target === at(name) && (bridge.beforeWrite = undefined, moveOver());
    store.actions.textEdited('# mine\n');
    const saving = glue.saveCurrentCloudNote();
    await answer('Cancel');
    await saving;
    expect(nodeFs.readFileSync(at(name), 'utf8')).toBe('# Other\n\nanother note, moved over it\n');
    expect(store.getState().file.cloudNote!.hasUnsavedChanges).toBe(true);
  });
});

it.each([
  ['Trip Plan', '.md', 'Trip Plan.md'],
  ['a/b\\c', '.md', 'a_b_c.md'],
  ['Notes.MD', '.md', 'Notes.MD'],
  ['  ', '.md', 'untitled.md'],
  ['secret', '.qvlt', 'secret.qvlt'],
])('a missing note titled %j is proposed as a %s file %j', async (title, extension, name) => {
  const { proposedFileName } = await import('./glue');
  expect(proposedFileName(title, extension)).toBe(name);
});

it('Sync with no network follows a moved note of a library here, and its save writes the moved file; a cloud store waits', async () => {
  const folder = nodeFs.mkdtempSync(nodePath.join(root, 'moved-'));
  nodeFs.writeFileSync(nodePath.join(folder, 'beta.md'), '# Beta\n');
  bridge.dialogAnswers.push(folder);
  const lib = (await manager.addLocalLibrary('Moved'))!;
  const beta = (await manager.listNotes()).find((n) => n.libraryId === lib.id && n.title === 'beta')!;
  await glue.handleCloudNoteSelect(beta.id, await manager.openNote(beta.id), beta);
  nodeFs.mkdirSync(nodePath.join(folder, 'sub'));
  nodeFs.renameSync(nodePath.join(folder, 'beta.md'), nodePath.join(folder, 'sub', 'beta.md'));

  // A cloud store that still counts as signed in; it records whatever is asked of it.
  const asked: string[] = [];
  const refuse = (what: string) => async () => {
    asked.push(what);
    throw new Error('network unreachable');
  };
  const box = {
    name: 'box', displayName: 'Box', icon: '📦',
    isAuthenticated: async () => true,
    authenticate: refuse('authenticate'), disconnect: refuse('disconnect'),
    createApplicationFolder: refuse('createApplicationFolder'), listFiles: refuse('listFiles'),
    downloadFile: refuse('downloadFile'), uploadFile: refuse('uploadFile'),
    updateFile: refuse('updateFile'), deleteFile: refuse('deleteFile'),
  } as unknown as CloudStorageProvider;
  manager.registerProvider(box);
  await manager.metadataManager.updateProviderMetadata('box', { connected: true, applicationFolderId: 'f', lastSync: new Date(), displayName: 'Box', icon: '📦' });
  manager.offline.updateOnlineStatus(false);
  try {
    const result = await manager.syncNotes();
    expect(result.errors).toEqual(['Cannot sync while offline']); // the cloud store's part alone
    expect(asked).toEqual([]);
    const moved = (await manager.listNotes()).find((n) => n.id === beta.id)!;
    expect(manager.getProvider('locallibrary')!.localPathOf!(moved.cloudFileId)).toBe(nodePath.join(folder, 'sub', 'beta.md'));

    store.actions.textEdited('# Beta\n\nwritten on the train');
    await glue.saveCurrentCloudNote();
    expect(nodeFs.readFileSync(nodePath.join(folder, 'sub', 'beta.md'), 'utf8')).toBe('# Beta\n\nwritten on the train');
    expect(nodeFs.readdirSync(folder).sort()).toEqual(['sub']);
  } finally {
    manager.offline.updateOnlineStatus(true);
    manager.providers.delete('box');
  }
});
