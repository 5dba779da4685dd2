// The notes library's panel (RoroDivoz): providers with Connect and Disconnect, local libraries,
// New Note, New Library and Sync, and the notes in columns of 400 pixels. Clicking a note opens it
// in the editor; the trash button deletes it. The library and its operations come from
// useNotesLibrary; the panel keeps only what it shows (filters, the open questions, the columns).
import { useRef, useState } from 'react';
import { FaFolder, FaPlus, FaStickyNote, FaSyncAlt, FaTrash } from 'react-icons/fa';
import { useAppState, type PanelProps } from '../app';
import { ConfirmDialog, usePressOutside } from '../ui-kit';
import { LOCAL } from './cloudManager';
import LocalLibraryModal from './LocalLibraryModal';
import type { NoteMetadata } from './metadata';
import { CreateNoteDialog, LibraryList, NoteRow, ProviderList, SectionButtons, useText } from './NotesParts';
import { useNotesLibrary } from './useNotesLibrary';
import { COLUMN, useNoteColumns, useNoteFilters } from './usePanelView';
import './notes.css';

export type { SectionFilter } from './NotesParts';
export { SECTION_KEY, layoutColumns } from './usePanelView';

export default function NotesSidebar({ close }: PanelProps) {
  const text = useText();
  const library = useNotesLibrary();
  const { manager, notes, records, libraries, loading, busy } = library;
  const currentNote = useAppState((s) => s.file.cloudNote);

  const [createOpen, setCreateOpen] = useState(false);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [title, setTitle] = useState('');
  const [target, setTarget] = useState('googledrive');
  const [toDelete, setToDelete] = useState<NoteMetadata | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const notesAreaRef = useRef<HTMLDivElement>(null);

  // A press outside the panel (and outside any question drawn over it) closes it; the menubar's
  // RoroDivoz button toggles the panel itself.
  usePressOutside(panelRef, close, (el) =>
    Boolean(el.closest?.('.locallib-modal-overlay, .confirm-dialog-backdrop, .rorodivoz-create-overlay, .modal-overlay, .toast-container, button[title="RoroDivoz"]')),
  );

  const { section, setSection, chip, setChip, visible, chips, connectedList, connectedCloud } = useNoteFilters(notes, records, libraries);

  const { columns, first, further, width, height } = useNoteColumns(visible.length, notesAreaRef);

  const openCreate = () => {
    let next = target;
    if (connectedCloud.length > 0 && (!next || next === LOCAL || !connectedCloud.some((p) => p.name === next))) next = connectedCloud[0].name;
    else if (libraries.length > 0 && (!next || next === LOCAL || !next.startsWith(`${LOCAL}:`))) next = `${LOCAL}:${libraries[0].id}`;
    setTarget(next);
    setCreateOpen(true);
  };

  const create = () =>
    void library.createNote(target, title, () => {
      setTitle('');
      setCreateOpen(false);
    });

  const remove = (note: NoteMetadata) => {
    setToDelete(null);
    void library.deleteNote(note);
  };

  const noteRow = (note: NoteMetadata) => (
    <NoteRow
      key={note.id}
      note={note}
      place={
        note.provider === LOCAL
          ? note.libraryName ||
            libraries.find((l) => l.id === note.libraryId || note.cloudFileId.startsWith(`${l.id}::`))?.name ||
            text('rorodivoz.local_library', 'Local Library')
          : library.nameOf(note.provider)
      }
      icon={records[note.provider]?.icon || '📄'}
      current={currentNote?.noteId === note.id}
      opening={busy(`open:${note.id}`)}
      deleting={busy(`delete:${note.id}`)}
      onOpen={() => void library.openNote(note).then((opened) => opened && close())}
      onDelete={() => setToDelete(note)}
    />
  );

  const emptyText =
    connectedList.length === 0
      ? text('rorodivoz.connect_cloud_provider', 'Connect to a cloud provider to start creating notes!')
      : chip !== 'all'
        ? `No notes in ${chips.find((c) => c.key === chip)?.label ?? chip}`
        : 'No notes yet. Create your first note!';

  const furtherColumns: NoteMetadata[][] = [];
  for (let k = 1; k < columns; k++) {
    const slice = visible.slice(first + (k - 1) * further, first + k * further);
    if (slice.length) furtherColumns.push(slice);
  }
  const creating = busy('create');
  const syncing = busy('sync');

  return (
    <div ref={panelRef} className="rorodivoz-sidebar rorodivoz-sidebar-open" style={{ width, height }}>
      <div className="rorodivoz-columns" style={{ width: columns * COLUMN }}>
        <div className="rorodivoz-column rorodivoz-first">
          <div className="rorodivoz-header">
            <h2>
              <FaStickyNote /> RoroDivoz
            </h2>
            <SectionButtons section={section} onChange={setSection} />
            <button type="button" className="rorodivoz-close" title="Close RoroDivoz" aria-label="Close RoroDivoz" onClick={close}>
              ×
            </button>
          </div>

          {manager === null && <p className="rorodivoz-empty">Cloud features are disabled</p>}

          {section !== 'local' && (
            <ProviderList
              rows={Object.entries(records).filter(([name]) => name !== LOCAL)}
              busy={busy}
              onConnect={(name) => void library.connect(name)}
              onDisconnect={(name) => void library.disconnect(name)}
            />
          )}

          {section !== 'cloud' && (
            <LibraryList
              libraries={libraries}
              loading={loading}
              busy={busy}
              onAdd={() => setLibraryOpen(true)}
              onRemove={(id) => void library.removeLibrary(id)}
            />
          )}

          <div className="rorodivoz-actions">
            <button
              type="button"
              className="rorodivoz-button primary"
              disabled={loading || creating || (connectedList.length === 0 && libraries.length === 0)}
              onClick={openCreate}
            >
              <FaPlus /> {creating ? 'Creating...' : text('rorodivoz.new_note', 'New Note')}
            </button>
            <button type="button" className="rorodivoz-button" onClick={() => setLibraryOpen(true)}>
              <FaFolder /> {text('rorodivoz.new_library', 'New Library')}
            </button>
            <button
              type="button"
              className="rorodivoz-button"
              title={text(syncing ? 'rorodivoz.syncing' : 'rorodivoz.sync', syncing ? 'Syncing' : 'Sync')}
              disabled={loading || syncing || connectedList.length === 0}
              onClick={() => void library.sync()}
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
        <CreateNoteDialog
          title={title}
          onTitle={setTitle}
          target={target}
          onTarget={setTarget}
          cloud={connectedCloud}
          libraries={libraries}
          creating={creating}
          onCreate={create}
          onCancel={() => {
            setCreateOpen(false);
            setTitle('');
          }}
          onDismiss={() => setCreateOpen(false)}
        />
      )}

      <LocalLibraryModal isOpen={libraryOpen} onClose={() => setLibraryOpen(false)} onSelectFolder={library.addLibrary} />

      <ConfirmDialog
        isOpen={toDelete !== null}
        title="Delete Note"
        message={`Are you sure you want to delete "${toDelete?.title ?? ''}"? This action cannot be undone.`}
        confirmText={text('actions.delete', 'Delete')}
        cancelText={text('rorodivoz.cancel', 'Cancel')}
        confirmButtonColor="var(--bg-error)"
        icon={<FaTrash color="var(--bg-error)" />}
        onConfirm={() => toDelete && remove(toDelete)}
        onCancel={() => setToDelete(null)}
      />
    </div>
  );
}
