// The dialog that copies Markdown files between a local folder, local libraries and connected
// providers (the Extra dialog's "Transfer MD" tile).
import { useCallback, useEffect, useState } from 'react';
import { FaArrowRight, FaCheckCircle, FaExchangeAlt, FaFolderOpen, FaSpinner } from 'react-icons/fa';
import type { DialogProps } from '../app';
import { DesktopFileHandler } from '../files';
import { useLanguage } from '../i18n';
import { isDesktopApp } from '../platform';
import { ModalActions, ModalFrame } from '../ui-kit';
import type { CloudManager } from './cloudManager';
import { loadManager } from './glue';
import { LOCAL_SIDE, runTransfer, showTransferFailure, type TransferCounters, type TransferProgress } from './transfer';
import './notes.css';

interface Entry {
  name: string;
  displayName: string;
  connected: boolean;
  icon: string;
}
type Side = 'source' | 'target';
const LOCAL = 'locallibrary';

/** The choices of both columns: each library, or the unconfigured local library, and every provider. */
export async function buildEntries(manager: CloudManager, localLabel: string): Promise<Entry[]> {
  const entries: Entry[] = [];
  for (const p of await manager.getAvailableProviders()) {
    if (p.name === LOCAL) {
      const libraries = manager.getLocalLibraries();
      if (libraries.length) libraries.forEach((l) => entries.push({ name: `${LOCAL}:${l.id}`, displayName: l.name, connected: true, icon: p.icon }));
      else entries.push({ name: LOCAL, displayName: localLabel, connected: false, icon: p.icon });
    } else entries.push({ name: p.name, displayName: p.displayName, connected: await manager.isProviderConnected(p.name), icon: p.icon });
  }
  return entries;
}

// What the dialog shows survives closing: reopening shows the last progress and results.
const kept: {
  source: string;
  target: string;
  folders: Record<Side, string>;
  progress: TransferProgress;
  counters: TransferCounters;
} = {
  source: '',
  target: '',
  folders: { source: '', target: '' },
  progress: { current: 0, total: 0, message: '' },
  counters: { skipped: 0, renamed: 0, uploaded: 0, errors: 0 },
};

export default function TransferMarkdownModal({ close }: DialogProps<'transfer'>) {
  const { t } = useLanguage();
  const text = (key: string, fallback: string) => t(key) || fallback;
  const [manager, setManager] = useState<CloudManager | null>(null);
  const [entries, setEntries] = useState<Entry[]>([]);
  const [source, setSourceState] = useState(kept.source);
  const [target, setTargetState] = useState(kept.target);
  const [folders, setFolders] = useState(kept.folders);
  const [transferring, setTransferring] = useState(false);
  const [progress, setProgressState] = useState(kept.progress);
  const [counters, setCountersState] = useState(kept.counters);
  const setSource = (v: string) => setSourceState((kept.source = v));
  const setTarget = (v: string) => setTargetState((kept.target = v));
  const setProgress = (p: TransferProgress) => setProgressState((kept.progress = p));
  const setCounters = (c: TransferCounters) => setCountersState((kept.counters = c));
  const localLabel = text('rorodivoz.local_library', 'Local Library');

  const rebuild = useCallback(async (m: CloudManager | null) => {
    if (m) setEntries(await buildEntries(m, localLabel));
  }, [localLabel]);

  useEffect(() => {
    void loadManager().then((m) => {
      setManager(m);
      void rebuild(m);
    });
  }, [rebuild]);

  const set = (side: Side, value: string) => (side === 'source' ? setSource(value) : setTarget(value));

  const chooseFolder = async (side: Side) => {
    if (!isDesktopApp()) return;
    const path = await DesktopFileHandler.openDirectoryDialog();
    if (!path) return;
    setFolders((f) => (kept.folders = { ...f, [side]: path }));
    set(side, LOCAL_SIDE);
  };

  const choose = async (side: Side, entry: Entry) => {
    if (entry.connected) {
      if (side === 'target' && entry.name === source) return;
      set(side, entry.name);
      return;
    }
    if (entry.name === LOCAL && manager && (await manager.connectProvider(LOCAL))) {
      await rebuild(manager);
      const first = manager.getLocalLibraries()[0];
      set(side, first ? `${LOCAL}:${first.id}` : LOCAL);
    }
  };

  const start = async () => {
    if (!source || !target) {
      window.alert(text('transfer_md.select_source_target', 'Please select both source and target'));
      return;
    }
    if (!manager) return;
    setTransferring(true);
    setCounters({ skipped: 0, renamed: 0, uploaded: 0, errors: 0 });
    try {
      await runTransfer({
        manager,
        source: { kind: source, folder: folders.source },
        target: { kind: target, folder: folders.target },
        onProgress: setProgress,
        onCounters: setCounters,
        texts: { processing: text('transfer_md.processing', 'Processing...'), noFiles: text('transfer_md.no_files', 'No MD files found in source') },
      });
    } catch (error) {
      showTransferFailure(error);
    } finally {
      setTransferring(false);
    }
  };

  const lastPart = (p: string) => p.split(/[/\\]/).filter(Boolean).pop() ?? p;
  const column = (side: Side) => {
    const chosen = side === 'source' ? source : target;
    const localDisabled = side === 'target' && source === LOCAL_SIDE;
    return (
      <div className="transfer-section">
        <h3>{text(`transfer_md.${side}`, side === 'source' ? 'Source' : 'Target')}</h3>
        <div className="provider-options">
          <button
            type="button"
            className={`provider-option${chosen === LOCAL_SIDE ? ' active' : ''}${localDisabled ? ' disabled' : ''}`}
            disabled={localDisabled}
            onClick={() => void chooseFolder(side)}
          >
            <span className="provider-option-icon">
              <FaFolderOpen />
            </span>
            <span className="provider-option-name">{text('transfer_md.local_folder', 'Local Folder')}</span>
            {folders[side] && (
              <span className="provider-option-status" title={folders[side]}>
                {lastPart(folders[side])}
              </span>
            )}
          </button>
          {entries.map((entry) => {
            const isLocal = entry.name === LOCAL || entry.name.startsWith(`${LOCAL}:`);
            const disabled =
              (!entry.connected && entry.name !== LOCAL) || (side === 'target' && entry.name === source);
            const status = isLocal
              ? entry.connected
                ? localStorage.getItem('rorodivoz_locallibrary_path') || text('transfer_md.connected', 'Connected')
                : text('rorodivoz.configure', 'Configure')
              : entry.connected
                ? text('transfer_md.connected', 'Connected')
                : text('transfer_md.not_connected', 'Not Connected');
            return (
              <button
                key={entry.name}
                type="button"
                className={`provider-option${chosen === entry.name ? ' active' : ''}${disabled ? ' disabled' : ''}`}
                disabled={disabled}
                onClick={() => void choose(side, entry)}
              >
                <span className="provider-option-icon">{entry.icon}</span>
                <span className="provider-option-name">{entry.displayName}</span>
                <span className="provider-option-status">{status}</span>
              </button>
            );
          })}
        </div>
      </div>
    );
  };

  const done = progress.total > 0 && progress.current >= progress.total && !transferring;
  return (
    <ModalFrame className="transfer-md-modal" onClose={close}>
      <h2>
        <FaExchangeAlt /> {text('transfer_md.title', 'Transfer MD Files')}
      </h2>
      <p className="transfer-md-subtitle">{text('transfer_md.subtitle', 'Copy Markdown files between local storage and cloud providers')}</p>
      <div className="transfer-columns">
        {column('source')}
        <div className="transfer-divider" aria-hidden="true">
          <FaArrowRight />
        </div>
        {column('target')}
      </div>
      {(transferring || (progress.message && !done)) && (
        <div className="transfer-progress-section">
          <div className="transfer-progress-text">
            <span>{progress.message}</span>
            {progress.total > 0 && (
              <span>
                {progress.current} / {progress.total}
              </span>
            )}
          </div>
          <div className="transfer-progress-bar">
            <div style={{ width: `${progress.total ? (100 * progress.current) / progress.total : 0}%` }} />
          </div>
        </div>
      )}
      {done && (
        <div className="transfer-results">
          <p className="transfer-results-title">
            <FaCheckCircle /> {text('transfer_md.completed', 'Transfer Completed!')}
          </p>
          <p>
            {text('transfer_md.uploaded', 'Uploaded')}: {counters.uploaded}
          </p>
          <p>
            {text('transfer_md.skipped', 'Skipped (Identical)')}: {counters.skipped}
          </p>
          <p>
            {text('transfer_md.renamed', 'Renamed (Conflict)')}: {counters.renamed}
          </p>
          {counters.errors > 0 && (
            <p className="transfer-error">
              {text('transfer_md.error', 'Error during transfer')}: {counters.errors}
            </p>
          )}
        </div>
      )}
      <ModalActions>
        <button type="button" className="modal-button cancel" onClick={close}>
          {text('actions.close', 'Close')}
        </button>
        <button type="button" className="modal-button primary" disabled={transferring || !source || !target} onClick={() => void start()}>
          {transferring && <FaSpinner className="rorodivoz-spin" />} {text('transfer_md.start_transfer', 'Start Transfer')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
