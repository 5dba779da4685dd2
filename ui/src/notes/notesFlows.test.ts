// The note glue and the Markdown transfer on the desktop: the Drive stand-in through the shared
// engine, and a local library and local folders over real files in a temp folder.
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, type AppStore } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import type { DesktopCloud } from '../cloud/testing/desktopCloud';
import { startNotesCloud, type NotesCloud } from './testing/notesCloud';
import { installDesktopBridge, type TestBridge } from '../files/testing/desktopBridge';
import { loadQvlt } from '../vault';
import vectors from '../vault/fixtures/qvlt-vectors.json';
import type { CloudManager } from './cloudManager';
import type { NoteGlue } from './glue';
import type { OfflineManager } from './offlineManager';
import type * as Transfer from './transfer';
import { pageGlobals } from '../platform';

let cloud: NotesCloud;
let env: DesktopCloud;
let bridge: TestBridge;
let root: string;
let manager: CloudManager;
let monitor: OfflineManager;
let driveFolder: string;
let store: AppStore;
let glue: NoteGlue;
let transfer: typeof Transfer;
let qvlt: Awaited<ReturnType<typeof loadQvlt>>;

const QVLT = Buffer.from('QVLT02');
const dir = (name: string, files: Record<string, string | Uint8Array> = {}) => {
  const d = nodePath.join(root, name);
  for (const [rel, content] of Object.entries(files)) {
    nodeFs.mkdirSync(nodePath.dirname(nodePath.join(d, rel)), { recursive: true });
    nodeFs.writeFileSync(nodePath.join(d, rel), content);
  }
  nodeFs.mkdirSync(d, { recursive: true });
  return d;
};
const driveNamed = (name: string) => [...env.cloud.drive.files.values()].filter((f) => f.name === name && !f.trashed);
const driveFile = (id: string) => env.cloud.drive.files.get(id)!;

beforeAll(async () => {
  root = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-notes-'));
  bridge = installDesktopBridge();
  const internals = () => pageGlobals()!.__RIZU_INTERNALS__!;
  const files = internals().invoke;
  cloud = await startNotesCloud({
    providers: ['OAuthGoogleDriveProvider', 'LocalLibraryProvider'],
    quickRetries: true,
    // One shell: the sign-in side from the faked shell, files and dialogs over the temp folder.
    afterShell: () => {
      const signIn = internals().invoke;
      internals().invoke = async (cmd, args = {}) => {
        if (cmd === 'plugin:fs|write_file') {
          nodeFs.writeFileSync(String(args.path), Buffer.from(String(args.data), 'base64'));
          return null;
        }
        if (cmd === 'plugin:fs|remove') return nodeFs.unlinkSync(String(args.path)), null;
        return /^plugin:(fs|dialog)\|/.test(cmd) ? files(cmd, args) : signIn(cmd, args);
      };
    },
  });
  ({ env, manager, monitor, folder: driveFolder } = cloud);
  const { createNoteGlue } = await import('./glue');
  transfer = await import('./transfer');
  qvlt = await loadQvlt();
  store = createAppStore();
  glue = createNoteGlue(store, async () => manager);
});
afterAll(async () => {
  glue?.dispose();
  await cloud?.stop();
  bridge?.uninstall();
  nodeFs.rmSync(root, { recursive: true, force: true });
});
beforeEach(() => monitor.updateOnlineStatus(true));

/** Opens a note the way the sidebar does, answering the password question when asked. */
async function openInEditor(noteId: string, password?: string) {
  const note = (await manager.listNotes()).find((n) => n.id === noteId)!;
  await glue.handleCloudNoteSelect(noteId, await manager.openNote(noteId), note);
  if (password !== undefined) {
    expect(store.getState().password).toMatchObject({ open: true, title: 'Enter Password', promptText: 'Enter password to decrypt note' });
    // Decrypting ends with a new toast either way.
    const outcomes = () => store.getState().toasts.filter((t) => /^(Decryption failed|Note decrypted successfully)/.test(t.message)).map((t) => t.id);
    const before = new Set(outcomes());
    store.getState().password.onSubmit(password);
    await vi.waitFor(() => expect(outcomes().filter((id) => !before.has(id))).toHaveLength(1));
  }
}

describe('note glue', () => {
  it('an encrypted note opened and saved stays encrypted, with no plain copy', async () => {
    const stored = env.cloud.drive.create({ name: 'secret.qvlt', mimeType: 'application/octet-stream', parents: [driveFolder] }, qvlt.encryptTextToBytes('# Secret', 'pw-1'));
    await manager.syncNotes('googledrive');
    const note = (await manager.listNotes()).find((n) => n.cloudFileId === stored.id)!;

    await openInEditor(note.id, 'wrong');
    expect(store.getState().file.cloudNote).toBeNull();
    expect(store.getState().text).toBe('');

    // A wrong password whose garbage happens to end in valid padding is still a wrong password.
    const lucky = vectors.wrongPasswordValidPadding;
    const luckyFile = env.cloud.drive.create({ name: 'lucky.qvlt', mimeType: 'application/octet-stream', parents: [driveFolder] }, Buffer.from(lucky.dataHex, 'hex'));
    await manager.syncNotes('googledrive');
    await openInEditor((await manager.listNotes()).find((n) => n.cloudFileId === luckyFile.id)!.id, lucky.wrongPassword);
    expect(store.getState().toasts.at(-1)!.message).toMatch(/^Decryption failed/);
    expect(store.getState().file.cloudNote).toBeNull();
    expect(store.getState().text).toBe('');

    await openInEditor(note.id, 'pw-1');
    expect(store.getState().text).toBe('# Secret');
    expect(store.getState().file.cloudNote).toMatchObject({ noteId: note.id, title: 'secret', hasUnsavedChanges: false });
    store.actions.textEdited('# Secret\n\nmore');
    expect(store.getState().file.cloudNote!.hasUnsavedChanges).toBe(true);
    await glue.saveCurrentCloudNote();
    const bytes = driveFile(stored.id).content;
    expect(bytes.subarray(0, 6).equals(QVLT)).toBe(true);
    expect(qvlt.decryptBytesToText(new Uint8Array(bytes), 'pw-1')).toBe('# Secret\n\nmore');
    expect(driveNamed('secret.md')).toEqual([]);
    expect(store.getState().file.cloudNote!.hasUnsavedChanges).toBe(false);

    // Another document takes over: the password is forgotten, the note is not written in the clear.
    store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
    store.actions.updateFile({ cloudNote: null });
    store.actions.updateFile({ cloudNote: { noteId: note.id, title: 'secret', provider: 'googledrive', providerDisplayName: 'Google Drive', providerIcon: 'x', lastSaved: new Date(), hasUnsavedChanges: true } });
    await glue.saveCurrentCloudNote();
    expect(driveFile(stored.id).content.subarray(0, 6).equals(QVLT)).toBe(true);
    expect(store.getState().toasts.at(-1)!.message).toMatch(/^Failed to save cloud note: The password of this encrypted note is not known/);
  });

  it('the offline placeholder is shown but never becomes the note; a held save keeps the note unsaved until stored', async () => {
    const note = await manager.createNote('googledrive', 'Field notes');
    monitor.updateOnlineStatus(false);
    await openInEditor(note.id);
    expect(store.getState().text).toMatch(/not available offline/);
    expect(store.getState().file.cloudNote).toBeNull();

    monitor.updateOnlineStatus(true);
    await openInEditor(note.id);
    expect(store.getState().file.cloudNote!.noteId).toBe(note.id);
    monitor.updateOnlineStatus(false);
    store.actions.textEdited('# Field notes\n\nwritten on a train');
    await glue.saveCurrentCloudNote();
    expect(store.getState().file.cloudNote!.hasUnsavedChanges).toBe(true);
    monitor.updateOnlineStatus(true);
    await vi.waitFor(() => expect(store.getState().file.cloudNote!.hasUnsavedChanges).toBe(false));
    expect(driveFile(note.cloudFileId).content.toString()).toBe('# Field notes\n\nwritten on a train');
  });

  it('offline, a library folder here works as online; the cloud store keeps the offline rules', async () => {
    const drive = await manager.createNote('googledrive', 'Cloud side');
    bridge.dialogAnswers.push(dir('train', { 'alpha.md': '# Alpha\n' }));
    const lib = (await manager.addLocalLibrary('Train'))!;
    const at = (name: string) => nodePath.join(lib.path, name);
    const alpha = (await manager.listNotes()).find((n) => n.cloudFileId === `${lib.id}::alpha.md`)!;
    monitor.updateOnlineStatus(false);

    await openInEditor(alpha.id);
    expect(store.getState().text).toBe('# Alpha\n');
    expect(store.getState().file.cloudNote!.noteId).toBe(alpha.id);
    store.actions.textEdited('# Alpha\n\nwritten on a train');
    await glue.saveCurrentCloudNote();
    expect(nodeFs.readFileSync(at('alpha.md'), 'utf8')).toBe('# Alpha\n\nwritten on a train');
    expect(store.getState().file.cloudNote!.hasUnsavedChanges).toBe(false);
    expect(manager.hasPendingSaves()).toBe(false);

    const beta = await manager.createNote('locallibrary', 'Beta', lib.id);
    expect(nodeFs.readFileSync(at('beta.md'), 'utf8')).toMatch(/^# Beta\n/);
    const copy = await manager.uploadFile(`locallibrary:${lib.id}`, 'gamma.md', '# Gamma');
    expect(nodeFs.readFileSync(at('gamma.md'), 'utf8')).toBe('# Gamma');
    const counters = await transfer.runTransfer({
      manager,
      source: { kind: 'local', folder: dir('bag', { 'delta.md': '# Delta' }) },
      target: { kind: `locallibrary:${lib.id}` },
      texts: { processing: '', noFiles: '' },
      onProgress: () => {},
      onCounters: () => {},
    });
    expect(counters).toMatchObject({ uploaded: 1, errors: 0 });
    await manager.deleteNote(copy.id);
    expect(nodeFs.existsSync(at('gamma.md'))).toBe(false);
    expect(await manager.syncNotes('locallibrary')).toMatchObject({ success: true });
    expect((await manager.listNotes()).some((n) => n.id === beta.id)).toBe(true);

    await expect(manager.createNote('googledrive', 'Not now')).rejects.toThrow('Cannot create notes while offline');
    expect(await manager.openNote(drive.id)).toMatch(/not available offline/);
    expect(await manager.saveNote(drive.id, '# Cloud side, later')).toMatchObject({ queued: true });
    monitor.updateOnlineStatus(true);
    await vi.waitFor(() => expect(driveFile(drive.cloudFileId).content.toString()).toBe('# Cloud side, later'));
    await manager.removeLocalLibrary(lib.id);
  });

  it('creates from the editor, exports without taking over, and clears the editor when the open note is deleted', async () => {
    store.actions.setText('# Draft body');
    await glue.createCloudNoteFromEditor('Exported', { provider: 'googledrive', exportMode: true });
    expect(driveFile(driveNamed('exported.md')[0].id).content.toString()).toBe('# Draft body');
    expect(store.getState().file.cloudNote?.title).not.toBe('Exported');

    await glue.createCloudNoteFromEditor('Kept', { provider: 'googledrive' });
    const current = store.getState().file.cloudNote!;
    expect(current).toMatchObject({ title: 'Kept', providerDisplayName: 'Google Drive', hasUnsavedChanges: false });
    expect(store.getState().file.path).toBeNull();

    glue.handleCloudNoteDelete('note_other');
    expect(store.getState().text).toBe('# Draft body');
    glue.handleCloudNoteDelete(current.noteId);
    expect(store.getState().text).toBe('');
    expect(store.getState().file.cloudNote).toBeNull();
  });
});

describe('Markdown transfer', () => {
  const texts = { processing: 'Processing...', noFiles: 'No MD files found in source' };
  const runTo = (source: Transfer.TransferSide, target: Transfer.TransferSide, folders?: Transfer.LocalFolders) => {
    const progress: Transfer.TransferProgress[] = [];
    return transfer
      .runTransfer({ manager, source, target, folders, texts, onProgress: (p) => progress.push(p), onCounters: () => {} })
      .then((counters) => ({ counters, progress }));
  };

  it('copies a folder into a library and then a cloud provider, skipping identical files and renaming clashes', async () => {
    const source = dir('source', { 'a.md': '# A', 'sub/a.md': '# A, other', 'b.md': '# B' });
    bridge.dialogAnswers.push(dir('library', { 'b.md': '# B' }));
    expect(await manager.connectProvider('locallibrary')).toBe(true);
    const lib = manager.getLocalLibraries()[0];

    const first = await runTo({ kind: 'local', folder: source }, { kind: `locallibrary:${lib.id}` });
    // "b.md" is in the library already, the same bytes at the size its listing gives: skipped.
    expect(first.counters).toEqual({ uploaded: 1, renamed: 1, skipped: 1, errors: 0 });
    const names = nodeFs.readdirSync(lib.path).sort();
    expect(names).toHaveLength(3);
    expect(names.filter((n) => /^a_\d{4}-\d\d-\d\d_\d+\.md$/.test(n))).toHaveLength(1);

    const toCloud = await runTo({ kind: 'local', folder: source }, { kind: 'googledrive' });
    expect(toCloud.counters).toEqual({ uploaded: 2, renamed: 1, skipped: 0, errors: 0 });
    const again = await runTo({ kind: 'local', folder: source }, { kind: 'googledrive' });
    expect(again.counters).toMatchObject({ uploaded: 0, skipped: 2 });
  });

  it('copies from the cloud to a folder: bytes stay bytes, an unreadable file is never overwritten', async () => {
    const lone = await manager.connectProvider('googledrive'); // keeps the metadata fresh
    expect(lone).toBe(true);
    const enc = qvlt.encryptTextToBytes('# Hidden', 'pw');
    env.cloud.drive.create({ name: 'vault.qvlt', mimeType: 'application/octet-stream', parents: [driveFolder] }, enc);
    const target = dir('out');
    const { counters } = await runTo({ kind: 'googledrive' }, { kind: 'local', folder: target });
    expect(counters.errors).toBe(0);
    expect(Buffer.from(nodeFs.readFileSync(nodePath.join(target, 'vault.qvlt'))).equals(Buffer.from(enc))).toBe(true);

    const written: string[] = [];
    const locked: Transfer.LocalFolders = {
      readDirectory: async () => [],
      readBytes: async () => null,
      exists: async (p) => p.endsWith('/vault.qvlt'),
      create: async (p) => (written.push(p), true),
    };
    const second = await runTo({ kind: 'googledrive' }, { kind: 'local', folder: '/x' }, locked);
    expect(written.find((p) => p === '/x/vault.qvlt')).toBeUndefined();
    expect(second.counters.renamed).toBe(1);
  });

  it.each([
    ['', false],
    ['.', false],
    ['..', false],
    ['a/../b.md', true],
    ['dir\\x.md', true],
  ])('target name %j is accepted: %s', (name, ok) => {
    if (ok) expect(transfer.safeName(name)).not.toMatch(/[/\\]/);
    else expect(() => transfer.safeName(name)).toThrow(`Invalid file name: ${name}`);
  });

  it('conflict names keep the extension, or gain ".md"', () => {
    const at = new Date('2026-03-04T05:06:07.089Z');
    expect(transfer.conflictName('notes.v2.md', at)).toBe(`notes.v2_2026-03-04_${at.getTime()}.md`);
    expect(transfer.conflictName('README', at)).toBe(`README_2026-03-04_${at.getTime()}.md`);
    expect(transfer.conflictName('.hidden', at)).toBe(`.hidden_2026-03-04_${at.getTime()}.md`);
  });
});
