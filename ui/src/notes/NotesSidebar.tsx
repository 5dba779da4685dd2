// The notes library's panel (RoroDivoz): providers with Connect and Disconnect, local libraries,
// New Note, New Library and Sync, and the notes in columns of 400 pixels. Clicking a note opens it
// in the editor; the trash button deletes it.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { FaCloud, FaFolder, FaLock, FaPlus, FaStickyNote, FaSyncAlt, FaTrash, FaLayerGroup } from 'react-icons/fa';
import { track, useAppState, useAppStore, type PanelProps } from '../app';
import type { LocalLibrary } from '../cloud';
import { fileFlowsFor } from '../files';
import { useLanguage } from '../i18n';
import { createLogger, messageOf } from '../platform';
import { ConfirmDialog } from '../ui-kit';
import type { CloudManager } from './cloudManager';
import { loadManager } from './glue';
import { glueFor } from './glueFor';
import { inLibrary, isProviderNotSetUp } from './cloudManager';
import LocalLibraryModal from './LocalLibraryModal';
import type { NoteMetadata, ProviderMetadata } from './metadata';
import { useNotesState } from './notesState';
import { reportCloudError } from './report';
import './notes.css';

export type SectionFilter = 'all' | 'cloud' | 'local';
export const SECTION_KEY = 'rorodivoz_section_filter';
const LOCAL = 'locallibrary';
const ROW = 75;
const COLUMN = 400;
const MAX_COLUMNS = 30;
const log = createLogger('RoroDivoz');

type Records = Record<string, ProviderMetadata>;
type Busy = Record<string, boolean>;

/** Column count and the first column's capacity for a number of visible notes. */
export function layoutColumns(visible: number, windowHeight: number, firstCapacity?: number) {
  const further = Math.max(1, Math.floor((windowHeight - 120 - ROW) / ROW));
  const first = firstCapacity ?? further;
  const columns = Math.min(MAX_COLUMNS, 1 + Math.ceil(Math.max(0, visible - first) / further));
  return { columns, first, further };
}

const readSection = (): SectionFilter => {
  const v = localStorage.getItem(SECTION_KEY);
  return v === 'cloud' || v === 'local' ? v : 'all';
};

const formatDate = (d: Date | string) =>
  new Date(d).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export default function NotesSidebar({ close }: PanelProps) {
  const { t } = useLanguage();
  const store = useAppStore();
  const glue = glueFor(store);
  const currentNote = useAppState((s) => s.file.cloudNote);
  const refreshTrigger = useNotesState((s) => s.refreshTrigger);
  const toast = store.actions.showToast;
  const text = (key: string, fallback: string) => t(key) || fallback;

  const [manager, setManager] = useState<CloudManager | null | undefined>(undefined);
  const [notes, setNotes] = useState<NoteMetadata[]>([]);
  const [records, setRecords] = useState<Records>({});
  const [libraries, setLibraries] = useState<LocalLibrary[]>([]);
  // Loading until the manager has answered once, so an opening never flashes the empty texts.
  const [loading, setLoading] = useState(true);
  const [syncing, setSyncing] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [title, setTitle] = useState('');
  const [target, setTarget] = useState('googledrive');
  const [chip, setChip] = useState('all');
  const [section, setSectionState] = useState<SectionFilter>(readSection);
  const [toDelete, setToDelete] = useState<NoteMetadata | null>(null);
  const [connecting, setConnecting] = useState<Busy>({});
  const [disconnecting, setDisconnecting] = useState<Busy>({});
  const [openingNote, setOpeningNote] = useState<Busy>({});
  const [deletingNote, setDeletingNote] = useState<Busy>({});
  const [creatingNote, setCreatingNote] = useState(false);
  const [windowSize, setWindowSize] = useState({ w: window.innerWidth, h: window.innerHeight });
  const [firstCapacity, setFirstCapacity] = useState<number | undefined>(undefined);
  const panelRef = useRef<HTMLDivElement>(null);
  const notesAreaRef = useRef<HTMLDivElement>(null);

  const mark = (set: (f: (b: Busy) => Busy) => void, key: string, on: boolean) => set((b) => ({ ...b, [key]: on }));

  useEffect(() => {
    void loadManager().then(setManager, (error: unknown) => {
      // The library loads with the panel's first opening; a failed load is told, not hidden.
      log.error('Failed to load the notes library:', error);
      toast('Failed to load the notes library. Please try again.', 'error');
      setLoading(false);
    });
  }, []);

  const load = useCallback(async () => {
    const m = manager;
    if (!m) return;
    setLoading(true);
    try {
      setNotes([...(await m.listNotes())]);
      const next: Records = {};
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

  // A press outside the panel (and outside any question drawn over it) closes it.
  useEffect(() => {
    const down = (event: MouseEvent) => {
      const el = event.target as Element | null;
      if (!panelRef.current || !el || panelRef.current.contains(el)) return;
      // The menubar's RoroDivoz button toggles the panel itself.
      if (el.closest?.('.locallib-modal-overlay, .confirm-dialog-backdrop, .rorodivoz-create-overlay, .modal-overlay, .toast-container, button[title="RoroDivoz"]')) return;
      close();
    };
    document.addEventListener('mousedown', down);
    return () => document.removeEventListener('mousedown', down);
  }, [close]);

  useEffect(() => {
    const resize = () => setWindowSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener('resize', resize);
    return () => window.removeEventListener('resize', resize);
  }, []);

  const setSection = (s: SectionFilter) => {
    setSectionState(s);
    setChip('all');
    localStorage.setItem(SECTION_KEY, s);
  };

  const connectedList = useMemo(
    () =>
      Object.entries(records)
        .filter(([name, r]) => r.connected && (section === 'cloud' ? name !== LOCAL : section === 'local' ? name === LOCAL : true))
        .map(([name, r]) => ({ name, ...r })),
    [records, section],
  );
  const connectedCloud = connectedList.filter((p) => p.name !== LOCAL);

  const visible = useMemo(
    () =>
      notes.filter((n) => {
        if (section === 'cloud' && n.provider === LOCAL) return false;
        if (section === 'local' && n.provider !== LOCAL) return false;
        if (chip === 'all') return true;
        if (chip.startsWith(`${LOCAL}:`)) return n.provider === LOCAL && inLibrary(n, chip.slice(LOCAL.length + 1));
        return n.provider === chip;
      }),
    [notes, section, chip],
  );

  const chips = [
    { key: 'all', label: 'All', icon: '📋' },
    ...(section !== 'local' ? connectedCloud.map((p) => ({ key: p.name, label: p.displayName, icon: p.icon })) : []),
    ...(section !== 'cloud' ? libraries.map((l) => ({ key: `${LOCAL}:${l.id}`, label: l.name, icon: '📁' })) : []),
  ];

  // Columns: measured 50 ms after the visible count or the open state changes, and on resize.
  useLayoutEffect(() => {
    const id = setTimeout(() => {
      const area = notesAreaRef.current;
      if (area) setFirstCapacity(Math.max(1, Math.floor((area.clientHeight - 54) / ROW)));
    }, 50);
    return () => clearTimeout(id);
  }, [visible.length, windowSize.h]);
  const { columns, first, further } = layoutColumns(visible.length, windowSize.h, firstCapacity || undefined);
  const width = Math.min(columns * COLUMN, Math.floor(0.95 * windowSize.w));

  const disabled = () => {
    toast('Cloud features are disabled', 'error');
  };
  const nameOf = (provider: string) => records[provider]?.displayName || provider;

  const connect = async (name: string) => {
    if (!manager) return disabled();
    mark(setConnecting, name, true);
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
    } finally {
      mark(setConnecting, name, false);
    }
  };

  const disconnect = async (name: string) => {
    if (!manager) return disabled();
    if (!records[name]?.connected) {
      toast(`${nameOf(name)} is not connected`, 'error');
      return;
    }
    mark(setDisconnecting, name, true);
    try {
      await manager.disconnectProvider(name);
      toast(name === LOCAL ? text('rorodivoz.local_library_removed', 'Local Library configuration removed') : `Disconnected from ${nameOf(name)}`, 'success');
      await load();
    } catch {
      toast(`Error disconnecting from ${nameOf(name)}`, 'error');
    } finally {
      mark(setDisconnecting, name, false);
    }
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
    mark(setDisconnecting, id, true);
    try {
      await manager.removeLocalLibrary(id);
      toast(text('rorodivoz.library_removed', 'Library removed'), 'success');
      await load();
    } catch {
      toast('Failed to remove library', 'error');
    } finally {
      mark(setDisconnecting, id, false);
    }
  };

  const openCreate = () => {
    let next = target;
    if (connectedCloud.length > 0 && (!next || next === LOCAL || !connectedCloud.some((p) => p.name === next))) next = connectedCloud[0].name;
    else if (libraries.length > 0 && (!next || next === LOCAL || !next.startsWith(`${LOCAL}:`))) next = `${LOCAL}:${libraries[0].id}`;
    setTarget(next);
    setCreateOpen(true);
  };

  const create = async () => {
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
    setCreatingNote(true);
    try {
      await manager.createNote(provider, clean, libraryId);
      toast(`Created note "${clean}"`, 'success');
      setTitle('');
      setCreateOpen(false);
      await load();
    } catch {
      toast('Failed to create note', 'error');
    } finally {
      setCreatingNote(false);
    }
  };

  const open = async (note: NoteMetadata) => {
    if (!manager) return disabled();
    if (openingNote[note.id]) return;
    // Unsaved text is saved or dropped only when the user says so.
    if (!(await fileFlowsFor(store).askToSaveFirst())) return;
    mark(setOpeningNote, note.id, true);
    try {
      const content = await manager.openNote(note.id);
      await glue.handleCloudNoteSelect(note.id, content, note);
      toast(`Opened "${note.title}"`, 'success');
      close();
    } catch {
      toast('Failed to open note', 'error');
    } finally {
      mark(setOpeningNote, note.id, false);
    }
  };

  const sync = async () => {
    if (!manager) return disabled();
    setSyncing(true);
    try {
      const result = await manager.syncNotes();
      if (result.success) {
        toast(`Synced ${result.filesProcessed} files`, 'success');
        track('cloud_sync', 'use');
      } else {
        toast(`Sync completed with ${result.errors.length} errors`, 'warning');
        reportCloudError(`Sync partial: ${result.errors.length} errors`);
      }
      await load();
    } catch (error) {
      reportCloudError(`Sync failed: ${messageOf(error, 'Unknown')}`);
      toast('Failed to sync notes', 'error');
    } finally {
      setSyncing(false);
    }
  };

  const remove = async (note: NoteMetadata) => {
    setToDelete(null);
    if (!manager) return disabled();
    mark(setDeletingNote, note.id, true);
    try {
      await manager.deleteNote(note.id);
      toast(`Deleted "${note.title}"`, 'success');
      glue.handleCloudNoteDelete(note.id);
      await load();
    } catch {
      toast('Failed to delete note', 'error');
    } finally {
      mark(setDeletingNote, note.id, false);
    }
  };

  const noteRow = (note: NoteMetadata) => {
    const encrypted = /\.qvlt$/i.test(note.fileName) || /\.qvlt$/i.test(note.title);
    const place =
      note.provider === LOCAL
        ? note.libraryName ||
          libraries.find((l) => l.id === note.libraryId || note.cloudFileId.startsWith(`${l.id}::`))?.name ||
          text('rorodivoz.local_library', 'Local Library')
        : nameOf(note.provider);
    const busy = openingNote[note.id] || deletingNote[note.id];
    return (
      <div
        key={note.id}
        className={`rorodivoz-note${currentNote?.noteId === note.id ? ' current' : ''}`}
        role="button"
        tabIndex={0}
        onClick={() => void open(note)}
        onKeyDown={(e) => e.key === 'Enter' && void open(note)}
      >
        <div className="rorodivoz-note-line">
          <span className="rorodivoz-note-icon">{records[note.provider]?.icon || '📄'}</span>
          {encrypted && (
            <span className="rorodivoz-note-lock" title="Backups encrypted">
              <FaLock />
            </span>
          )}
          <span className="rorodivoz-note-title">{note.title}</span>
          {currentNote?.noteId === note.id && <span title="Currently open">🔥</span>}
          {openingNote[note.id] && <span className="rorodivoz-spinner" aria-label="Opening" />}
          <span className="rorodivoz-note-date">{formatDate(note.lastModified)}</span>
          <button
            type="button"
            className="rorodivoz-note-delete"
            title={deletingNote[note.id] ? 'Deleting...' : 'Delete note'}
            aria-label="Delete note"
            disabled={busy}
            onClick={(e) => {
              e.stopPropagation();
              setToDelete(note);
            }}
          >
            <FaTrash />
          </button>
        </div>
        <div className="rorodivoz-note-meta">
          {place} • {Math.round(note.size / 1024)}KB
        </div>
      </div>
    );
  };

  const emptyText =
    connectedList.length === 0
      ? text('rorodivoz.connect_cloud_provider', 'Connect to a cloud provider to start creating notes!')
      : chip !== 'all'
        ? `No notes in ${chips.find((c) => c.key === chip)?.label ?? chip}`
        : 'No notes yet. Create your first note!';

  const anyBusy = (name: string) => connecting[name] || disconnecting[name];
  const providerRows = Object.entries(records).filter(([name]) => name !== LOCAL);
  const furtherColumns: NoteMetadata[][] = [];
  for (let k = 1; k < columns; k++) {
    const slice = visible.slice(first + (k - 1) * further, first + k * further);
    if (slice.length) furtherColumns.push(slice);
  }

  return (
    <div ref={panelRef} className="rorodivoz-sidebar rorodivoz-sidebar-open" style={{ width, height: windowSize.h - 120 }}>
      <div className="rorodivoz-columns" style={{ width: columns * COLUMN }}>
        <div className="rorodivoz-column rorodivoz-first">
          <div className="rorodivoz-header">
            <h2>
              <FaStickyNote /> RoroDivoz
            </h2>
            <div className="rorodivoz-sections">
              {(
                [
                  ['all', <FaLayerGroup key="a" />, text('rorodivoz.filter_all', 'Show Both (Cloud & Local)')],
                  ['cloud', <FaCloud key="c" />, text('rorodivoz.filter_cloud', 'Show Cloud Providers Only')],
                  ['local', <FaFolder key="l" />, text('rorodivoz.filter_local', 'Show Local Library Only')],
                ] as const
              ).map(([key, icon, tip]) => (
                <button
                  key={key}
                  type="button"
                  className={`rorodivoz-section-button${section === key ? ' active' : ''}`}
                  title={tip}
                  aria-label={tip}
                  aria-pressed={section === key}
                  onClick={() => setSection(key)}
                >
                  {icon}
                </button>
              ))}
            </div>
            <button type="button" className="rorodivoz-close" title="Close RoroDivoz" aria-label="Close RoroDivoz" onClick={close}>
              ×
            </button>
          </div>

          {manager === null && <p className="rorodivoz-empty">Cloud features are disabled</p>}

          {section !== 'local' && (
            <div className="rorodivoz-block">
              <h3>Cloud Providers</h3>
              {providerRows.map(([name, r]) => (
                <div key={name} className={`rorodivoz-provider${r.connected ? ' connected' : ''}`}>
                  <span className="rorodivoz-provider-icon">{r.icon}</span>
                  <span className="rorodivoz-provider-name">
                    {r.displayName}
                    {r.connected && r.lastSync && <small>{formatDate(r.lastSync)}</small>}
                  </span>
                  <button
                    type="button"
                    className="rorodivoz-button"
                    disabled={anyBusy(name)}
                    onClick={() => void (r.connected ? disconnect(name) : connect(name))}
                  >
                    {connecting[name] ? 'Authenticating...' : disconnecting[name] ? 'Disconnecting...' : r.connected ? 'Disconnect' : 'Connect'}
                  </button>
                </div>
              ))}
            </div>
          )}

          {section !== 'cloud' && (
            <div className="rorodivoz-block">
              <h3>
                {text('rorodivoz.local_libraries', 'Local Libraries')}
                <button type="button" className="rorodivoz-button small" onClick={() => setLibraryOpen(true)}>
                  <FaPlus /> {text('rorodivoz.add_library', 'Add Library')}
                </button>
              </h3>
              {libraries.map((l) => (
                <div key={l.id} className="rorodivoz-provider connected">
                  <span className="rorodivoz-provider-icon">📁</span>
                  <span className="rorodivoz-provider-name">
                    {l.name}
                    <small title={l.path}>{l.path}</small>
                  </span>
                  <button type="button" className="rorodivoz-button" disabled={disconnecting[l.id]} onClick={() => void removeLibrary(l.id)}>
                    {disconnecting[l.id] ? 'Disconnecting...' : text('rorodivoz.remove', 'Remove')}
                  </button>
                </div>
              ))}
              {libraries.length === 0 && !loading && (
                <div className="rorodivoz-provider">
                  <span className="rorodivoz-provider-name">No Local Library Configured</span>
                  <button type="button" className="rorodivoz-button" onClick={() => setLibraryOpen(true)}>
                    {text('rorodivoz.add', 'Add')}
                  </button>
                </div>
              )}
            </div>
          )}

          <div className="rorodivoz-actions">
            <button
              type="button"
              className="rorodivoz-button primary"
              disabled={loading || creatingNote || (connectedList.length === 0 && libraries.length === 0)}
              onClick={openCreate}
            >
              <FaPlus /> {creatingNote ? 'Creating...' : text('rorodivoz.new_note', 'New Note')}
            </button>
            <button type="button" className="rorodivoz-button" onClick={() => setLibraryOpen(true)}>
              <FaFolder /> {text('rorodivoz.new_library', 'New Library')}
            </button>
            <button
              type="button"
              className="rorodivoz-button"
              title={text(syncing ? 'rorodivoz.syncing' : 'rorodivoz.sync', syncing ? 'Syncing' : 'Sync')}
              disabled={loading || syncing || connectedList.length === 0}
              onClick={() => void sync()}
            >
              <FaSyncAlt className={syncing ? 'rorodivoz-spin' : undefined} />{' '}
              {syncing ? text('rorodivoz.syncing', 'Syncing') : text('rorodivoz.sync', 'Sync')}
            </button>
          </div>

          <div className="rorodivoz-notes" ref={notesAreaRef}>
            <h3>Notes ({visible.length})</h3>
            {chips.length > 2 && (
              <div className="rorodivoz-chips">
                {chips.map((c) => (
                  <button key={c.key} type="button" className={`rorodivoz-chip${chip === c.key ? ' active' : ''}`} onClick={() => setChip(c.key)}>
                    {c.icon} {c.label}
                  </button>
                ))}
              </div>
            )}
            {loading ? <p className="rorodivoz-empty">Loading...</p> : visible.length === 0 ? <p className="rorodivoz-empty">{emptyText}</p> : null}
            {!loading && visible.slice(0, first).map(noteRow)}
          </div>
        </div>
        {!loading &&
          furtherColumns.map((slice, i) => (
            <div key={i} className="rorodivoz-column rorodivoz-further">
              <h3>
                RoroDivoz ({text('rorodivoz.continued', 'continued')})
              </h3>
              {slice.map(noteRow)}
            </div>
          ))}
      </div>

      {createOpen && (
        <div className="rorodivoz-create-overlay" onMouseDown={(e) => e.target === e.currentTarget && setCreateOpen(false)}>
          <div className="rorodivoz-create" role="dialog" aria-modal="true" aria-labelledby="rorodivoz-create-title">
            <h3 id="rorodivoz-create-title">Create New Note</h3>
            <label>
              Note Title:
              <input
                autoFocus
                value={title}
                placeholder="Enter note title..."
                onChange={(e) => setTitle(e.target.value)}
                onKeyDown={(e) => e.key === 'Enter' && void create()}
              />
            </label>
            <label>
              Cloud Provider:
              <select value={target} onChange={(e) => setTarget(e.target.value)}>
                {connectedCloud.map((p) => (
                  <option key={p.name} value={p.name}>
                    {p.displayName}
                  </option>
                ))}
                {libraries.map((l) => (
                  <option key={l.id} value={`${LOCAL}:${l.id}`}>
                    📁 {l.name}
                  </option>
                ))}
              </select>
            </label>
            <div className="rorodivoz-create-actions">
              <button
                type="button"
                className="rorodivoz-button"
                onClick={() => {
                  setCreateOpen(false);
                  setTitle('');
                }}
              >
                {text('rorodivoz.cancel', 'Cancel')}
              </button>
              <button type="button" className="rorodivoz-button primary" disabled={!title.trim() || creatingNote} onClick={() => void create()}>
                {creatingNote ? 'Creating...' : 'Create'}
              </button>
            </div>
          </div>
        </div>
      )}

      <LocalLibraryModal isOpen={libraryOpen} onClose={() => setLibraryOpen(false)} onSelectFolder={addLibrary} />

      <ConfirmDialog
        isOpen={toDelete !== null}
        title="Delete Note"
        message={`Are you sure you want to delete "${toDelete?.title ?? ''}"? This action cannot be undone.`}
        confirmText={text('actions.delete', 'Delete')}
        cancelText={text('rorodivoz.cancel', 'Cancel')}
        confirmButtonColor="var(--bg-error)"
        icon={<FaTrash color="var(--bg-error)" />}
        onConfirm={() => toDelete && void remove(toDelete)}
        onCancel={() => setToDelete(null)}
      />
    </div>
  );
}
