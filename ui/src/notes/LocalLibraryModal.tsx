// The small dialog in which the user names a new local library before the folder picker opens.
import { useEffect, useState } from 'react';
import { FaCheckCircle, FaExclamationTriangle, FaFolderOpen, FaTimes, FaDesktop } from 'react-icons/fa';
import { useLanguage } from '../i18n';
import { isDesktopApp, messageOf } from '../platform';
import { ModalFrame } from '../ui-kit';
import { reportCloudError } from './report';

export interface LocalLibraryModalProps {
  isOpen: boolean;
  onClose: () => void;
  /** Lets the user pick the folder; may take long and may fail. */
  onSelectFolder: (name?: string) => Promise<void>;
}

export default function LocalLibraryModal({ isOpen, onClose, onSelectFolder }: LocalLibraryModalProps) {
  const { t } = useLanguage();
  const text = (key: string, fallback: string) => t(key) || fallback;
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (isOpen) {
      setName('');
      setBusy(false);
    }
  }, [isOpen]);

  if (!isOpen) return null;

  const select = async () => {
    setBusy(true);
    try {
      await onSelectFolder(name.trim() || undefined);
      onClose();
    } catch (error) {
      reportCloudError(`Local library config error: ${messageOf(error, 'Unknown')}`);
    } finally {
      setBusy(false);
    }
  };

  const desktop = isDesktopApp();
  return (
    // Its own look; a click beside it and Escape close it (not while a folder is being chosen).
    <ModalFrame
      overlayClassName="locallib-modal-overlay"
      panelClassName="locallib-modal-content"
      labelledBy="locallib-modal-title"
      onClose={onClose}
      closeOnEscape={!busy}
    >
      <button type="button" className="locallib-modal-close" title={text('actions.close', 'Close')} aria-label={text('actions.close', 'Close')} onClick={onClose}>
        <FaTimes />
      </button>
      <div className="locallib-modal-header">
        <span className="locallib-modal-icon">
          <FaFolderOpen />
        </span>
        <h2 id="locallib-modal-title">{text('rorodivoz.local_library', 'Local Library')}</h2>
        <p className="locallib-modal-subtitle">
          Link a folder on your computer — notes you create will be saved directly there as <strong>.md</strong> files.
        </p>
      </div>
      <div className="locallib-modal-body">
        <label htmlFor="locallib-name">
          {text('rorodivoz.library_name', 'Library Name')} (optional)
        </label>
        <input
          id="locallib-name"
          value={name}
          placeholder="e.g. Personal Notes, Work Vault (leave blank to use folder name)"
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && !busy && void select()}
        />
        {desktop ? (
          <div className="locallib-desktop-notice">
            <FaDesktop />
            <div>
              <strong>Desktop Native Storage</strong>
              <p>Direct filesystem access is enabled — notes write to disk instantly.</p>
            </div>
          </div>
        ) : (
          <>
            <div className="locallib-info">
              <strong>Notes save directly to your folder</strong>
              <p>
                Clicking <em>Select Folder</em> opens a picker. Your browser will ask for read &amp; write permission once — after
                that, every note you create or save is written as a real <code>.md</code> file inside the chosen folder.
              </p>
            </div>
            <ul className="locallib-features-list">
              <li className="locallib-feature-item">
                <FaCheckCircle />
                <div>
                  <strong>Real Filesystem Storage</strong>
                  <p>
                    Notes are saved as actual <code>.md</code> files you can open in any editor.
                  </p>
                </div>
              </li>
              <li className="locallib-feature-item">
                <FaCheckCircle />
                <div>
                  <strong>Works with Empty Folders</strong>
                  <p>Start fresh — select an empty folder and fill it with new notes.</p>
                </div>
              </li>
              <li className="locallib-feature-item">
                <FaCheckCircle />
                <div>
                  <strong>Offline First &amp; Private</strong>
                  <p>No cloud account required. Access and edit your files anytime offline.</p>
                </div>
              </li>
            </ul>
            <div className="locallib-desktop-notice amber">
              <FaExclamationTriangle />
              <div>
                <strong>One-time browser permission</strong>
                <p>Your browser will ask permission to read &amp; write the selected folder. This only happens once when adding the library.</p>
              </div>
            </div>
          </>
        )}
      </div>
      <div className="locallib-modal-footer">
        <button type="button" className="locallib-btn-secondary" disabled={busy} onClick={onClose}>
          {text('rorodivoz.cancel', 'Cancel')}
        </button>
        <button type="button" className="locallib-btn-primary" disabled={busy} onClick={() => void select()}>
          <FaFolderOpen /> {busy ? 'Opening folder picker...' : text('rorodivoz.select_local_library', 'Select Local Library Folder')}
        </button>
      </div>
    </ModalFrame>
  );
}
