// A note of a local library on the desktop, over real files: a Save over a file that another
// program changed since the note was opened or saved asks first.
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { createAppStore } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import { installDesktopBridge, type TestBridge } from '../files/testing/desktopBridge';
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
