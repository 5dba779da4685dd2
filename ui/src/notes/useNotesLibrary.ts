// The notes library as the panel sees it: the manager (loaded with the panel's first opening), the
// notes, the providers' records and the local libraries, reloaded after every change, and the
// operations on them. Each operation tells the user how it went and marks its key busy while it
// runs ("connect:<provider>", "disconnect:<provider or library id>", "open:<note id>",
// "delete:<note id>", "create", "sync").
import { useCallback, useEffect, useState } from 'react';
import { track, useAppStore } from '../app';
import type { LocalLibrary } from '../cloud';
import { fileFlowsFor } from '../files';
import { useLanguage } from '../i18n';
import { keyedError } from '../i18n/textError';
import { createLogger, messageOf } from '../platform';
import { LOCAL, isProviderNotSetUp, type CloudManager } from './cloudManager';
import { loadManager } from './glue';
import { glueFor } from './glueFor';
import type { NoteMetadata, ProviderMetadata } from './metadata';
import { useNotesState } from './notesState';
import { reportCloudError } from './report';

const log = createLogger('RoroDivoz');

export type ProviderRecords = Record<string, ProviderMetadata>;

export interface NotesLibrary {
  /** Undefined while loading, null when the library could not be loaded. */
  manager: CloudManager | null | undefined;
  notes: NoteMetadata[];
  records: ProviderRecords;
  libraries: LocalLibrary[];
  /** True until the manager has answered once, so an opening never flashes the empty texts. */
  loading: boolean;
  busy(key: string): boolean;
  /** A provider's display name, or its name. */
  nameOf(provider: string): string;
  connect(name: string): Promise<void>;
  disconnect(name: string): Promise<void>;
  addLibrary(name?: string): Promise<void>;
  removeLibrary(id: string): Promise<void>;
  /** Creates a note in "<provider>" or "locallibrary:<library id>"; `created` runs before the reload. */
  createNote(target: string, title: string, created: () => void): Promise<void>;
  /** Opens a note in the editor (after asking about unsaved text); true when it was opened. */
  openNote(note: NoteMetadata): Promise<boolean>;
  sync(): Promise<void>;
  deleteNote(note: NoteMetadata): Promise<void>;
}

export function useNotesLibrary(): NotesLibrary {
  const { t } = useLanguage();
  const store = useAppStore();
  const toast = store.actions.showToast;
  const text = (key: string, fallback: string) => t(key) || fallback;
  const refreshTrigger = useNotesState((s) => s.refreshTrigger);

  const [manager, setManager] = useState<CloudManager | null | undefined>(undefined);
  const [notes, setNotes] = useState<NoteMetadata[]>([]);
  const [records, setRecords] = useState<ProviderRecords>({});
  const [libraries, setLibraries] = useState<LocalLibrary[]>([]);
  const [loading, setLoading] = useState(true);
  const [busyKeys, setBusyKeys] = useState<Record<string, boolean>>({});

  useEffect(() => {
    void loadManager().then(setManager, (error: unknown) => {
      // The library loads with the panel's first opening; a failed load is told, not hidden.
      log.error('Failed to load the notes library:', error);
      toast(store.actions.text('safeguards.notes_library_load_failed'), 'error');
      setLoading(false);
    });
  }, []);

  const load = useCallback(async () => {
    const m = manager;
    if (!m) return;
    setLoading(true);
    try {
      setNotes([...(await m.listNotes())]);
      const next: ProviderRecords = {};
      for (const p of await m.getAvailableProviders()) {
        const meta = await m.getProviderMetadata(p.name);
        next[p.name] = meta ? { ...meta, icon: p.icon } : { connected: false, displayName: p.displayName, icon: p.icon };
      }
      setRecords(next);
      setLibraries(m.getLocalLibraries());
    } catch (error) {
      log.error('Failed to load notes:', error);
      toast('Failed to load notes', 'error');
    } finally {
      setLoading(false);
    }
  }, [manager, toast]);

  // Opening: the sign-in return check and the load, side by side.
  useEffect(() => {
    const m = manager;
    if (!m) return;
    void load();
    void (async () => {
      const hash = window.location.hash;
      if (hash.includes('id_token=') || hash.includes('access_token=')) {
        window.history.replaceState(null, '', window.location.pathname);
        await new Promise((r) => setTimeout(r, 100));
        await load();
        return;
      }
      try {
        const google = m.getProvider('googledrive');
        if (google && (await google.isAuthenticated()) && !(await m.isProviderConnected('googledrive'))) {
          if (await m.connectProvider('googledrive')) {
            toast('Connected to Google Drive', 'success');
            await load();
          }
        }
      } catch (error) {
        log.error('Google Drive reconnect failed:', error);
      }
    })();
  }, [manager, load, toast]);

  useEffect(() => {
    if (refreshTrigger > 0) void load();
  }, [refreshTrigger, load]);

  // The offline monitor is followed only for the log.
  useEffect(() => {
    if (!manager) return;
    const listener = (s: { isOnline: boolean }) => log.log('Offline state:', s.isOnline ? 'online' : 'offline');
    manager.offline.addListener(listener);
    return () => manager.offline.removeListener(listener);
  }, [manager]);

  /** Runs the work with its key marked busy. */
  const during = async <T,>(key: string, work: () => Promise<T>): Promise<T> => {
    setBusyKeys((b) => ({ ...b, [key]: true }));
    try {
      return await work();
    } finally {
      setBusyKeys(({ [key]: _done, ...rest }) => rest);
    }
  };
  const disabled = () => {
    toast('Cloud features are disabled', 'error');
  };
  const nameOf = (provider: string) => records[provider]?.displayName || provider;

  const connect = async (name: string) => {
    if (!manager) return disabled();
    await during(`connect:${name}`, async () => {
      try {
        if (await manager.connectProvider(name)) {
          toast(`Connected to ${nameOf(name)}`, 'success');
          await load();
        } else toast(`Failed to connect to ${nameOf(name)}`, 'error');
      } catch (error) {
        if (isProviderNotSetUp(error)) toast(error.message, 'error');
        else {
          reportCloudError(`Connect ${name}: ${messageOf(error, 'Unknown error occurred')}`);
          toast(`Error connecting to ${nameOf(name)}: ${messageOf(error, 'Unknown')}`, 'error');
        }
      }
    });
  };

  const disconnect = async (name: string) => {
    if (!manager) return disabled();
    if (!records[name]?.connected) {
      toast(`${nameOf(name)} is not connected`, 'error');
      return;
    }
    await during(`disconnect:${name}`, async () => {
      try {
        await manager.disconnectProvider(name);
        toast(name === LOCAL ? text('rorodivoz.local_library_removed', 'Local Library configuration removed') : `Disconnected from ${nameOf(name)}`, 'success');
        await load();
      } catch {
        toast(`Error disconnecting from ${nameOf(name)}`, 'error');
      }
    });
  };

  const addLibrary = async (name?: string) => {
    if (!manager) return;
    try {
      const library = await manager.addLocalLibrary(name);
      if (library) {
        toast(text('rorodivoz.configured', 'Configured'), 'success');
        await load();
      }
    } catch (error) {
      toast('Failed to configure Local Library', 'error');
      throw error;
    }
  };

  const removeLibrary = async (id: string) => {
    if (!manager) return;
    await during(`disconnect:${id}`, async () => {
      try {
        await manager.removeLocalLibrary(id);
        toast(text('rorodivoz.library_removed', 'Library removed'), 'success');
        await load();
      } catch {
        toast('Failed to remove library', 'error');
      }
    });
  };

  const createNote = async (target: string, title: string, created: () => void) => {
    if (!manager) return disabled();
    const clean = title.trim();
    if (!clean) {
      toast('Please enter a note title', 'warning');
      return;
    }
    let provider = target;
    let libraryId: string | undefined;
    if (target.startsWith(`${LOCAL}:`)) {
      provider = LOCAL;
      libraryId = target.slice(LOCAL.length + 1);
    } else if (target === LOCAL && libraries.length > 0) libraryId = libraries[0].id;
    const usable = provider === LOCAL ? libraries.length > 0 : Boolean(records[provider]?.connected);
    if (!usable) {
      toast('Please connect to a provider first', 'warning');
      return;
    }
    await during('create', async () => {
      try {
        // The manager tells the creation in the operation's own notice.
        await manager.createNote(provider, clean, libraryId);
        created();
        await load();
      } catch {
        toast('Failed to create note', 'error');
      }
    });
  };

  const openNote = async (note: NoteMetadata): Promise<boolean> => {
    if (!manager) {
      disabled();
      return false;
    }
    if (busyKeys[`open:${note.id}`]) return false;
    // Unsaved text is saved or dropped only when the user says so.
    if (!(await fileFlowsFor(store).askToSaveFirst())) return false;
    return during(`open:${note.id}`, async () => {
      try {
        const content = await manager.openNote(note.id);
        // The manager has told the opening in the operation's own notice.
        await glueFor(store).handleCloudNoteSelect(note.id, content, note);
        return true;
      } catch {
        toast('Failed to open note', 'error');
        return false;
      }
    });
  };

  const sync = async () => {
    if (!manager) return disabled();
    await during('sync', async () => {
      try {
        // The manager tells the result in the sync's own notice.
        const result = await manager.syncNotes();
        if (result.success) track('cloud_sync', 'use');
        else reportCloudError(`Sync partial: ${result.errors.length} errors`);
        await load();
      } catch (error) {
        reportCloudError(`Sync failed: ${messageOf(error, 'Unknown')}`);
        toast('Failed to sync notes', 'error');
      }
    });
  };

  const deleteNote = async (note: NoteMetadata) => {
    if (!manager) return disabled();
    await during(`delete:${note.id}`, async () => {
      try {
        await manager.deleteNote(note.id);
        toast(`Deleted "${note.title}"`, 'success');
        glueFor(store).handleCloudNoteDelete(note.id);
        await load();
      } catch (error) {
        // A refused removal says why (a note named like a Python tool's file in a Python project).
        toast(keyedError(error)?.shown(store.actions.text) ?? 'Failed to delete note', 'error');
      }
    });
  };

  return {
    manager,
    notes,
    records,
    libraries,
    loading,
    busy: (key) => busyKeys[key] === true,
    nameOf,
    connect,
    disconnect,
    addLibrary,
    removeLibrary,
    createNote,
    openNote,
    sync,
    deleteNote,
  };
}
