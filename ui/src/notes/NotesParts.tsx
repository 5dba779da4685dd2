// The notes panel's presentational parts: they draw what they are given and report the user's
// choices; the panel (NotesSidebar) owns the state, the library hook the operations.
import { useRef, type ReactNode } from 'react';
import { FaCloud, FaFolder, FaLayerGroup, FaLock, FaPlus, FaTrash } from 'react-icons/fa';
import type { LocalLibrary } from '../cloud';
import { useLanguage } from '../i18n';
import { useDialogFrame } from '../ui-kit';
import { LOCAL } from './cloudManager';
import type { NoteMetadata, ProviderMetadata } from './metadata';

export type SectionFilter = 'all' | 'cloud' | 'local';

/** A translated text, or the given English one where the catalogue has none. */
export function useText(): (key: string, fallback: string) => string {
  const { t } = useLanguage();
  return (key, fallback) => t(key) || fallback;
}

/** A note's size in whole kilobytes, to the nearest: "0KB" up to 511 bytes. */
export const sizeLabel = (bytes: number) => `${Math.round(bytes / 1024)}KB`;

export const formatDate = (d: Date | string) =>
  new Date(d).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export function SectionButtons({ section, onChange }: { section: SectionFilter; onChange: (s: SectionFilter) => void }) {
  const text = useText();
  const buttons: Array<[SectionFilter, ReactNode, string]> = [
    ['all', <FaLayerGroup key="a" />, text('rorodivoz.filter_all', 'Show Both (Cloud & Local)')],
    ['cloud', <FaCloud key="c" />, text('rorodivoz.filter_cloud', 'Show Cloud Providers Only')],
    ['local', <FaFolder key="l" />, text('rorodivoz.filter_local', 'Show Local Library Only')],
  ];
  return (
    <div className="rorodivoz-sections">
      {buttons.map(([key, icon, tip]) => (
        <button
          key={key}
          type="button"
          className={`rorodivoz-section-button${section === key ? ' active' : ''}`}
          title={tip}
          aria-label={tip}
          aria-pressed={section === key}
          onClick={() => onChange(key)}
        >
          {icon}
        </button>
      ))}
    </div>
  );
}

export function ProviderList(props: {
  rows: Array<[string, ProviderMetadata]>;
  busy: (key: string) => boolean;
  onConnect: (name: string) => void;
  onDisconnect: (name: string) => void;
}) {
  const { rows, busy } = props;
  return (
    <div className="rorodivoz-block">
      <h3>Cloud Providers</h3>
      {rows.map(([name, r]) => {
        const connecting = busy(`connect:${name}`);
        const disconnecting = busy(`disconnect:${name}`);
        return (
          <div key={name} className={`rorodivoz-provider${r.connected ? ' connected' : ''}`}>
            <span className="rorodivoz-provider-icon">{r.icon}</span>
            <span className="rorodivoz-provider-name">
              {r.displayName}
              {r.connected && r.lastSync && <small>{formatDate(r.lastSync)}</small>}
            </span>
            <button
              type="button"
              className="rorodivoz-button"
              disabled={connecting || disconnecting}
              onClick={() => (r.connected ? props.onDisconnect(name) : props.onConnect(name))}
            >
              {connecting ? 'Authenticating...' : disconnecting ? 'Disconnecting...' : r.connected ? 'Disconnect' : 'Connect'}
            </button>
          </div>
        );
      })}
    </div>
  );
}

export function LibraryList(props: {
  libraries: LocalLibrary[];
  loading: boolean;
  busy: (key: string) => boolean;
  onAdd: () => void;
  onRemove: (id: string) => void;
}) {
  const text = useText();
  const { libraries, busy } = props;
  return (
    <div className="rorodivoz-block">
      <h3>
        {text('rorodivoz.local_libraries', 'Local Libraries')}
        <button type="button" className="rorodivoz-button small" onClick={props.onAdd}>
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
          <button type="button" className="rorodivoz-button" disabled={busy(`disconnect:${l.id}`)} onClick={() => props.onRemove(l.id)}>
            {busy(`disconnect:${l.id}`) ? 'Disconnecting...' : text('rorodivoz.remove', 'Remove')}
          </button>
        </div>
      ))}
      {libraries.length === 0 && !props.loading && (
        <div className="rorodivoz-provider">
          <span className="rorodivoz-provider-name">No Local Library Configured</span>
          <button type="button" className="rorodivoz-button" onClick={props.onAdd}>
            {text('rorodivoz.add', 'Add')}
          </button>
        </div>
      )}
    </div>
  );
}

/**
 * The folder below its library's top that holds a note's file ("archive" for
 * "<library>::archive/delta.md"); empty at the top and for the cloud stores, which have no folders here.
 */
export function noteFolder(note: Pick<NoteMetadata, 'provider' | 'cloudFileId'>): string {
  if (note.provider !== LOCAL) return '';
  const at = note.cloudFileId.indexOf('::');
  const path = at < 0 ? note.cloudFileId : note.cloudFileId.slice(at + 2);
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

export function NoteRow(props: {
  note: NoteMetadata;
  /** Where the note lives: its provider's or library's name. */
  place: string;
  icon: string;
  current: boolean;
  opening: boolean;
  deleting: boolean;
  onOpen: () => void;
  onDelete: () => void;
}) {
  const { note, opening, deleting } = props;
  const encrypted = /\.qvlt$/i.test(note.fileName) || /\.qvlt$/i.test(note.title);
  // Two notes of one title in different folders are told apart by the folder.
  const folder = noteFolder(note);
  return (
    <div
      className={`rorodivoz-note${props.current ? ' current' : ''}`}
      role="button"
      tabIndex={0}
      onClick={props.onOpen}
      onKeyDown={(e) => e.key === 'Enter' && props.onOpen()}
    >
      <div className="rorodivoz-note-line">
        <span className="rorodivoz-note-icon">{props.icon}</span>
        {encrypted && (
          <span className="rorodivoz-note-lock" title="Backups encrypted">
            <FaLock />
          </span>
        )}
        {folder && (
          <span className="rorodivoz-note-folder" title={`${folder}/`}>
            {folder}/
          </span>
        )}
        <span className="rorodivoz-note-title">{note.title}</span>
        {props.current && <span title="Currently open">🔥</span>}
        {opening && <span className="rorodivoz-spinner" aria-label="Opening" />}
        <span className="rorodivoz-note-date">{formatDate(note.lastModified)}</span>
        <button
          type="button"
          className="rorodivoz-note-delete"
          title={deleting ? 'Deleting...' : 'Delete note'}
          aria-label="Delete note"
          disabled={opening || deleting}
          onClick={(e) => {
            e.stopPropagation();
            props.onDelete();
          }}
        >
          <FaTrash />
        </button>
      </div>
      <div className="rorodivoz-note-meta">
        {props.place} • {sizeLabel(note.size)}
      </div>
    </div>
  );
}

export function CreateNoteDialog(props: {
  title: string;
  onTitle: (title: string) => void;
  target: string;
  onTarget: (target: string) => void;
  cloud: Array<{ name: string; displayName: string }>;
  libraries: LocalLibrary[];
  creating: boolean;
  onCreate: () => void;
  onCancel: () => void;
  onDismiss: () => void;
}) {
  const text = useText();
  const panel = useRef<HTMLDivElement>(null);
  // Escape leaves it open, as before; it has the keyboard like every dialog.
  useDialogFrame(panel, props.onDismiss, false);
  return (
    <div className="rorodivoz-create-overlay" onMouseDown={(e) => e.target === e.currentTarget && props.onDismiss()}>
      <div ref={panel} className="rorodivoz-create" role="dialog" aria-modal="true" aria-labelledby="rorodivoz-create-title">
        <h3 id="rorodivoz-create-title">Create New Note</h3>
        <label>
          Note Title:
          <input
            autoFocus
            value={props.title}
            placeholder="Enter note title..."
            onChange={(e) => props.onTitle(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && props.onCreate()}
          />
        </label>
        <label>
          Cloud Provider:
          <select value={props.target} onChange={(e) => props.onTarget(e.target.value)}>
            {props.cloud.map((p) => (
              <option key={p.name} value={p.name}>
                {p.displayName}
              </option>
            ))}
            {props.libraries.map((l) => (
              <option key={l.id} value={`${LOCAL}:${l.id}`}>
                📁 {l.name}
              </option>
            ))}
          </select>
        </label>
        <div className="rorodivoz-create-actions">
          <button type="button" className="rorodivoz-button" data-dialog-safe onClick={props.onCancel}>
            {text('rorodivoz.cancel', 'Cancel')}
          </button>
          <button type="button" className="rorodivoz-button primary" disabled={!props.title.trim() || props.creating} onClick={props.onCreate}>
            {props.creating ? 'Creating...' : 'Create'}
          </button>
        </div>
      </div>
    </div>
  );
}
