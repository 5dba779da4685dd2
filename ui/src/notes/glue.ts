// The glue between the editor's text and the notes library: save the open note, list the
// connected providers, create a note (or export the text) to a provider, open a note chosen in
// the sidebar (decrypting an encrypted one), and react to the deletion of the open note.
import type { AppStore } from '../app';
import type { CloudContent, DiskIdentity } from '../cloud';
import type { CloudNoteRef } from '../document';
import {
  CHANGED_ON_DISK,
  contentLook,
  fileFlowsFor,
  followDocumentRepository,
  noteTarget,
  pathLook,
  showReloaded,
  stampOf,
  writeUnlessChanged,
} from '../files';
import { ENCRYPTED_FILTER, QVLT_EXTENSION, loadQvlt } from '../vault';
import { keyedError, shownText, TextError } from '../i18n/textError';
import { createLogger, dialog, fs, isDesktopApp, messageOf } from '../platform';
import type { CloudManager } from './cloudManager';
import { isBytes, mayHaveConnectedProvider, type NoteMetadata } from './metadata';
import { notesState, raiseRefreshTrigger, type ConnectedProvider } from './notesState';

const consoleLine = createLogger('', { always: true });
const appLine = createLogger('App', { always: true });
const ENCRYPTED = /\.qvlt$/i;
/** Notes in folders of this machine: other programs may change their files. */
const LOCAL_LIBRARY = 'locallibrary';

export type ManagerSource = () => Promise<CloudManager | null>;
export const loadManager: ManagerSource = () => import('./instance').then((m) => m.cloudManager);

/**
 * The file name a save dialog proposes for a note: its title, with its path separators made "_",
 * ending in `extension` (".md", or ".qvlt" for an encrypted note).
 */
export function proposedFileName(title: string, extension: string): string {
  const base = title.replace(/[\\/\0]/g, '_').trim() || 'untitled';
  return base.toLowerCase().endsWith(extension) ? base : `${base}${extension}`;
}

/** The folder part of a path on this computer ("/" or "\\" between parts). */
const folderOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')));

export interface CreateNoteRequest {
  /** Provider name, or "locallibrary:<id>" for one local library. */
  provider: string | null;
  /** Export mode: the note is created but the open document stays as it is. */
  exportMode?: boolean;
}

export interface NoteGlue {
  saveCurrentCloudNote(): Promise<void>;
  getConnectedCloudProviders(): Promise<ConnectedProvider[]>;
  createCloudNoteFromEditor(title: string, request: CreateNoteRequest): Promise<void>;
  handleCloudNoteSelect(noteId: string, content: CloudContent, note?: NoteMetadata | null): Promise<void>;
  handleCloudNoteDelete(noteId: string): void;
  /** Stops following the store (tests). */
  dispose(): void;
}

export function createNoteGlue(store: AppStore, getManager: ManagerSource = loadManager): NoteGlue {
  const app = store.actions;
  const toast = app.showToast;
  // The password of the open encrypted note, for that note only; forgotten when another document
  // becomes current. Save encrypts the note again with it.
  let held: { noteId: string; password: string } | null = null;
  // Where the open note of a folder here keeps its file, and whether it is encrypted: when the
  // file has gone, the save dialog opens there.
  let place: { noteId: string; folder: string; encrypted: boolean } | null = null;
  const unsubscribe = store.subscribe((s) => {
    if (held && s.file.cloudNote?.noteId !== held.noteId) held = null;
    if (place && s.file.cloudNote?.noteId !== place.noteId) place = null;
  });
  const remember = (manager: CloudManager, noteId: string, note: Pick<NoteMetadata, 'provider' | 'cloudFileId' | 'fileName'>) => {
    const path = note.provider === LOCAL_LIBRARY ? (manager.getProvider(LOCAL_LIBRARY)?.localPathOf?.(note.cloudFileId) ?? null) : null;
    place = path ? { noteId, folder: folderOf(path), encrypted: ENCRYPTED.test(note.fileName) } : null;
    return path;
  };

  const patchNote = (noteId: string, patch: Partial<CloudNoteRef>) => {
    const current = store.getState().file.cloudNote;
    if (current?.noteId === noteId) app.updateFile({ cloudNote: { ...current, ...patch } });
  };

  const noteRef = async (manager: CloudManager, noteId: string, note: NoteMetadata, iconFallback: string): Promise<CloudNoteRef> => {
    const meta = await manager.getProviderMetadata(note.provider);
    return {
      noteId,
      title: note.title,
      provider: note.provider,
      providerDisplayName: meta?.displayName || note.provider,
      providerIcon: meta?.icon || iconFallback,
      lastSaved: new Date(note.lastSynced),
      hasUnsavedChanges: false,
    };
  };

  /**
   * Shows a text; with a note record it becomes the current note. `stored` is the note's content
   * as its place holds it (bytes of an encrypted note), remembered for a local-library note.
   */
  const showText = async (text: string, noteId: string | null, note?: NoteMetadata | null, stored: CloudContent = text) => {
    app.loadText(text);
    app.markSaved(text);
    app.updateFile({ path: null, cloudNote: null, fileHandle: null, textFrom: null, diskStamp: null });
    const manager = note && noteId ? await getManager() : null;
    if (note && noteId) {
      if (manager) {
        app.updateFile({
          cloudNote: await noteRef(manager, noteId, note, '📄'),
          diskStamp: note.provider === LOCAL_LIBRARY ? stampOf(noteTarget(noteId), null, stored) : null,
        });
      } else consoleLine.warn('Cloud features are disabled, cannot load provider metadata');
    }
    // The note's repository (that of its folder, for a note kept in a folder here), or none.
    const localPath = note && noteId && manager ? remember(manager, noteId, note) : null;
    await followDocumentRepository(store, localPath);
  };

  /** The note's content as its place holds it now; null when it cannot be read (gone). */
  const storedContent = (manager: CloudManager, note: NoteMetadata) => async () => {
    const provider = manager.getProvider(note.provider);
    if (!provider) return null;
    try {
      return await provider.downloadFile(note.cloudFileId);
    } catch {
      return null;
    }
  };

  /**
   * A note kept in a folder here whose file is gone (deleted, or moved where no file is provably
   * its own): its text goes where the user chooses in the save dialog, never into a file found by
   * its name. The dialog opens in the folder the file was in, proposing the note's title. An
   * encrypted note's text is never written in the clear this way: it is encrypted again with its
   * password and proposed as a ".qvlt" file.
   */
  const saveElsewhere = async (noteId: string, title: string) => {
    const where = place?.noteId === noteId ? place : null;
    const encrypted = held?.noteId === noteId || Boolean(where?.encrypted);
    const name = proposedFileName(title, encrypted ? QVLT_EXTENSION : '.md');
    const suggested = where ? `${where.folder}/${name}` : name;
    if (encrypted && (held?.noteId !== noteId || !isDesktopApp())) {
      app.notify('safeguards.note_file_missing_encrypted', { title }, 'warning');
      return;
    }
    app.notify('safeguards.note_file_missing', { title }, 'warning');
    if (!encrypted) {
      await fileFlowsFor(store).handleSaveAsLocal(suggested);
      // Saved as a document there: the note's missing file is no longer its place.
      if (store.getState().file.path) app.updateFile({ cloudNote: null });
      return;
    }
    const text = store.getState().text;
    try {
      const bytes = (await loadQvlt()).encryptTextToBytes(text, held!.password);
      const path = await dialog.save({ defaultPath: suggested, filters: [ENCRYPTED_FILTER] });
      if (!path) return;
      await fs.writeFile(path, bytes);
    } catch (error) {
      consoleLine.error('Failed to save cloud note:', error);
      toast(`Failed to save cloud note: ${messageOf(error, 'Unknown error')}`, 'error');
      return;
    }
    // Kept encrypted there; the text is no longer the note's, and has no file it could be saved
    // over in the clear.
    app.updateFile({ cloudNote: null, path: null, textFrom: null, diskStamp: null });
    app.markSaved(text);
    toast('File encrypted and saved successfully', 'success');
  };

  const glue: NoteGlue = {
    async saveCurrentCloudNote() {
      const note = store.getState().file.cloudNote;
      if (!note) {
        toast('No cloud note is currently open.', 'warning');
        return;
      }
      let manager: CloudManager | null;
      let record: NoteMetadata | undefined;
      try {
        manager = await getManager();
        if (!manager) throw new Error('Cloud features are disabled');
        record = (await manager.listNotes()).find((n) => n.id === note.noteId);
      } catch (error) {
        consoleLine.error('Failed to save cloud note:', error);
        toast(`Failed to save cloud note: ${messageOf(error, 'Unknown error')}`, 'error');
        return;
      }
      const m = manager;
      // Answers the content it stored, null when it did not, or CHANGED_ON_DISK when another file
      // holds the name now (`expect`: the file it may replace).
      const save = async (expect: DiskIdentity | null = null): Promise<CloudContent | null | typeof CHANGED_ON_DISK> => {
        try {
          const text = store.getState().text;
          let content: CloudContent = text;
          if (record && ENCRYPTED.test(record.fileName)) {
            if (held?.noteId !== note.noteId) throw new TextError('safeguards.note_password_unknown');
            content = (await loadQvlt()).encryptTextToBytes(text, held.password);
          }
          const outcome = await m.saveNote(note.noteId, content, expect);
          const done = () => {
            // Clean only while the editor still shows what was saved.
            if (store.getState().text !== text) return;
            patchNote(note.noteId, { lastSaved: new Date(), hasUnsavedChanges: false });
            app.markSaved(text);
            appLine.log('Triggering sidebar refresh, new trigger value:', raiseRefreshTrigger());
          };
          if (outcome.queued) {
            // Held until the machine is online: the note stays marked unsaved until it is stored.
            outcome.done.then(done, (error) => toast(`Failed to save cloud note: ${shownText(app.text, error, 'Unknown error')}`, 'error'));
            return content;
          }
          // The manager has told the save in its own notice.
          done();
          return content;
        } catch (error) {
          if (fs.isChangedOnDisk(error)) return CHANGED_ON_DISK;
          consoleLine.error('Failed to save cloud note:', error);
          // A refusal the manager passed on in its own notice, with its reason, is told once.
          const keyed = keyedError(error);
          if (!keyed || keyed === error) toast(`Failed to save cloud note: ${shownText(app.text, error, 'Unknown error')}`, 'error');
          return null;
        }
      };
      // Dropped by a sync that found its file gone and no file provably its own.
      if (!record && note.provider === LOCAL_LIBRARY) {
        await saveElsewhere(note.noteId, note.title);
        return;
      }
      if (record?.provider !== LOCAL_LIBRARY) {
        await save();
        return;
      }
      // A note in a folder of this machine: its file may have been changed, replaced or removed by
      // another program. On the desktop the look names the file (device and inode), and the write
      // replaces that file only.
      const local = record;
      const target = noteTarget(note.noteId);
      const path = m.getProvider(LOCAL_LIBRARY)?.localPathOf?.(local.cloudFileId) ?? null;
      const look = path ? pathLook(path) : contentLook(storedContent(m, local));
      if ((await look().catch(() => undefined)) === null) {
        await saveElsewhere(note.noteId, note.title);
        return;
      }
      await writeUnlessChanged(store, {
        name: note.title,
        target,
        look,
        write: async (expected) => {
          const stored = await save(expected);
          if (stored === CHANGED_ON_DISK || stored === null) return stored;
          return stampOf(target, null, stored);
        },
        reload: async () => {
          const content = await storedContent(m, local)();
          if (typeof content === 'string') {
            await showReloaded(store, target, look, content);
            patchNote(note.noteId, { hasUnsavedChanges: false });
          } else if (content === null) toast(`Failed to open file: ${note.title}`, 'error');
          else await glue.handleCloudNoteSelect(note.noteId, content, local);
        },
      });
    },

    async getConnectedCloudProviders() {
      try {
        // No provider was ever connected: known without building the manager (and loading the
        // providers with their sign-in libraries) for a Save As or an export.
        if (!mayHaveConnectedProvider()) {
          notesState.setState({ connectedProviders: [] });
          return [];
        }
        const manager = await getManager();
        if (!manager) return [];
        const list: ConnectedProvider[] = [];
        for (const p of await manager.getAvailableProviders()) {
          if (await manager.isProviderConnected(p.name)) list.push({ name: p.name, displayName: p.displayName, icon: p.icon });
        }
        notesState.setState({ connectedProviders: list });
        return list;
      } catch (error) {
        consoleLine.error('Failed to check cloud providers', error);
        return [];
      }
    },

    async createCloudNoteFromEditor(title, { provider, exportMode = false }) {
      if (!provider) return;
      toast(exportMode ? `Exporting to ${provider}...` : 'Creating cloud note...', 'info');
      try {
        const manager = await getManager();
        if (!manager) throw new Error('Cloud manager not available');
        const at = provider.indexOf(':');
        const name = at < 0 ? provider : provider.slice(0, at);
        const note = await manager.createNote(name, title, at < 0 ? undefined : provider.slice(at + 1));
        const text = store.getState().text;
        await manager.saveNote(note.id, text);
        if (exportMode) {
          toast(`Exported to ${provider} successfully!`, 'success');
          return;
        }
        const ref = await noteRef(manager, note.id, note, '☁️');
        remember(manager, note.id, note);
        // A note kept here gets the stamp of what it wrote, as an opened one has of what it read.
        const diskStamp = name === LOCAL_LIBRARY ? stampOf(noteTarget(note.id), null, text) : null;
        app.updateFile({ path: null, fileHandle: null, textFrom: null, cloudNote: ref, diskStamp });
        app.markSaved(text);
        toast(`Saved to ${ref.providerDisplayName} successfully!`, 'success');
      } catch (error) {
        consoleLine.error('Failed to create cloud note:', error);
        toast(`Failed to ${exportMode ? 'export' : 'save'} to cloud: ${messageOf(error, 'Unknown error')}`, 'error');
      }
    },

    async handleCloudNoteSelect(noteId, content, note) {
      if (typeof content === 'string') {
        const { offlinePlaceholder } = await import('./cloudManager');
        if (note && content === offlinePlaceholder(note.title)) {
          // The placeholder is shown, but it never stands in for the note's content.
          await showText(content, null);
          return;
        }
        await showText(content, noteId, note);
        return;
      }
      if (!isBytes(content)) return;
      app.askPassword('Enter Password', 'Enter password to decrypt note', (password) => {
        app.closePassword();
        void (async () => {
          let text: string;
          try {
            text = (await loadQvlt()).decryptDocumentText(content, password);
          } catch (error) {
            toast(`Decryption failed: ${messageOf(error, 'Unknown error')}`, 'error');
            return;
          }
          // The note stays encrypted where it is stored; Save encrypts it again with this password.
          await showText(text, noteId, note, content);
          if (note && store.getState().file.cloudNote?.noteId === noteId) held = { noteId, password };
          toast('Note decrypted successfully', 'success');
        })();
      });
    },

    handleCloudNoteDelete(noteId) {
      if (store.getState().file.cloudNote?.noteId !== noteId) return;
      app.loadText('');
      app.markSaved('');
      app.updateFile({ cloudNote: null, path: null });
    },

    dispose: unsubscribe,
  };
  return glue;
}
