import type { ReactNode } from 'react';
import {
  FaCloud,
  FaDropbox,
  FaFileAlt,
  FaFileExport,
  FaFilePdf,
  FaGoogleDrive,
  FaImage,
  FaLock,
  FaMarkdown,
  FaRegSave,
  FaSave,
  FaTimes,
} from 'react-icons/fa';
import { track, type DialogProps } from '../app';
import { useFileFlows } from '../files';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import type { ConnectedProvider } from './cloud';
import { useConnectedProviders, useExportFlows } from './hooks';
import './export.css';

export interface ExportModalProps {
  onSave?: () => void;
  onSaveAs?: () => void;
  onSaveAsPNG?: () => void;
  onSaveAsPDF?: () => void;
  onSaveToMarkdown?: () => void;
  onSaveToTXT?: () => void;
  onSaveEncrypted?: () => void;
  onExportToCloud?: (provider: string) => void;
  connectedProviders: ConnectedProvider[];
  onClose: () => void;
}

/** The icon of a cloud place: its own for Google Drive and Dropbox, one cloud for the rest. */
export function providerIcon(name: string, fallback: ReactNode = <FaCloud />): ReactNode {
  if (name === 'googledrive') return <FaGoogleDrive />;
  if (name === 'dropbox') return <FaDropbox />;
  return fallback;
}

/** One tile: icon, title and a smaller description; `kind` names its classes ("export-tile", ...). */
export function TileButton(props: { kind: string; icon: ReactNode; iconClass?: string; title: string; desc: string; onClick: () => void }) {
  const { kind } = props;
  return (
    <button type="button" className={`${kind}-tile`} onClick={props.onClick}>
      <span className={props.iconClass ? `${kind}-tile-icon ${props.iconClass}` : `${kind}-tile-icon`}>{props.icon}</span>
      <span className={`${kind}-tile-title`}>{props.title}</span>
      <span className={`${kind}-tile-desc`}>{props.desc}</span>
    </button>
  );
}

interface Tile {
  key: string;
  icon: ReactNode;
  title: string;
  desc: string;
  action?: () => void;
}

// Every way of writing the document out. A tile runs its handler and closes the dialog at once;
// a tile without a handler is not shown.
export function ExportModal(props: ExportModalProps) {
  const { t } = useLanguage();
  const { onClose, connectedProviders } = props;
  const tiles: Tile[] = [
    { key: 'save', icon: <FaSave />, title: t('menu.save'), desc: t('menu.save_desc'), action: props.onSave },
    { key: 'save-as', icon: <FaRegSave />, title: t('menu.save_as'), desc: t('menu.save_as_desc'), action: props.onSaveAs },
    { key: 'markdown', icon: <FaMarkdown />, title: t('exports.markdown'), desc: t('exports.markdown_desc'), action: props.onSaveToMarkdown },
    { key: 'txt', icon: <FaFileAlt />, title: t('exports.txt'), desc: t('exports.txt_desc'), action: props.onSaveToTXT },
    { key: 'png', icon: <FaImage />, title: t('exports.png'), desc: t('exports.png_desc'), action: props.onSaveAsPNG },
    { key: 'pdf', icon: <FaFilePdf />, title: t('exports.pdf'), desc: t('exports.pdf_desc'), action: props.onSaveAsPDF },
    { key: 'encrypted', icon: <FaLock />, title: t('exports.encrypted'), desc: t('exports.encrypted_desc'), action: props.onSaveEncrypted },
  ];
  const run = (action: () => void) => {
    action();
    onClose();
  };
  const toCloud = props.onExportToCloud;
  return (
    <ModalFrame className="export-modal" onClose={onClose}>
      <h2>
        <FaFileExport /> {t('menu.exports')}
      </h2>
      <p className="export-modal-subtitle">{t('modals.exports.subtitle')}</p>
      <div className="export-tiles-section">
        <div className="export-tiles-section-title">{t('modals.exports.section_title')}</div>
        <div className="export-tiles-grid">
          {tiles.map(
            ({ key, action, ...tile }) =>
              action && <TileButton kind="export" key={key} {...tile} onClick={() => run(action)} />,
          )}
        </div>
      </div>
      {toCloud && connectedProviders.length > 0 && (
        <div className="export-tiles-section export-cloud-section">
          <div className="export-tiles-section-title">{t('exports.cloud')}</div>
          <div className="export-tiles-grid">
            {connectedProviders.map((p) => (
              <TileButton
                kind="export"
                key={p.name}
                icon={providerIcon(p.name)}
                title={p.displayName}
                desc={t('exports.cloud_desc')}
                onClick={() => run(() => toCloud(p.name))}
              />
            ))}
          </div>
        </div>
      )}
      <ModalActions>
        <button type="button" className="modal-button cancel-button" onClick={onClose}>
          <FaTimes /> {t('actions.close')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}

/** The Export dialog as the toolbar's Exports button opens it. */
export default function ExportDialog({ close }: DialogProps<'export'>) {
  const files = useFileFlows();
  const { flows, cloud } = useExportFlows();
  const providers = useConnectedProviders(cloud);
  const use = (action: string, run: () => unknown) => () => {
    track('export', action);
    void run();
  };
  return (
    <ExportModal
      onSave={use('save', files.saveDocument)}
      onSaveAs={use('save_as', files.handleSaveAs)}
      onSaveToMarkdown={use('markdown', flows.handleExportMarkdown)}
      onSaveToTXT={use('txt', flows.handleExportTxt)}
      onSaveAsPNG={use('png', () => flows.handleExportImage('PNG'))}
      onSaveAsPDF={use('pdf', () => flows.handleExportImage('PDF'))}
      onSaveEncrypted={use('encrypted', flows.handleExportEncrypted)}
      onExportToCloud={cloud ? (name) => use('cloud', () => flows.handleExportToCloud(name))() : undefined}
      connectedProviders={providers}
      onClose={close}
    />
  );
}
