import { FaHdd, FaSave, FaTimes } from 'react-icons/fa';
import { useAppActions, type DialogProps } from '../app';
import { useFileFlows } from '../files';
import { useLanguage } from '../i18n';
import { ModalActions, ModalFrame } from '../ui-kit';
import type { ConnectedProvider } from './cloud';
import { providerIcon, TileButton } from './ExportModal';
import { useConnectedProviders, useExportFlows } from './hooks';
import './export.css';

export interface SaveLocationModalProps {
  onClose: () => void;
  onSelectLocal: () => void;
  onSelectProvider: (name: string) => void;
  connectedProviders: ConnectedProvider[];
}

// Where Save As (or an encrypted export) writes: this computer or one connected cloud place.
export function SaveLocationModal({ onClose, onSelectLocal, onSelectProvider, connectedProviders }: SaveLocationModalProps) {
  const { t } = useLanguage();
  return (
    <ModalFrame className="save-location-modal" onClose={onClose}>
      <h2>
        <FaSave /> {t('Save As...')}
      </h2>
      <p className="save-location-subtitle">{t('Choose where to save your file')}</p>
      <div className="save-location-body">
        <div className="save-location-grid">
          <TileButton
            kind="save-location"
            iconClass="local"
            icon={<FaHdd />}
            title={t('Local Filesystem')}
            desc={t('Save to your computer')}
            onClick={onSelectLocal}
          />
          {connectedProviders.map((p) => (
            <TileButton
              kind="save-location"
              key={p.name}
              iconClass={p.name}
              icon={providerIcon(p.name, <FaHdd />)}
              title={p.displayName}
              desc={t('Save to cloud storage')}
              onClick={() => onSelectProvider(p.name)}
            />
          ))}
        </div>
      </div>
      <ModalActions>
        <button type="button" className="modal-button cancel-button" onClick={onClose}>
          <FaTimes /> {t('actions.close')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}

/**
 * The save-location dialog of Save As and of the encrypted export. Encrypted bytes in the payload
 * are written by "Local Filesystem" or go with the provider choice; closing drops them.
 */
export default function SaveLocationDialog({ payload, close }: DialogProps<'save-location'>) {
  const files = useFileFlows();
  const app = useAppActions();
  const { flows, cloud } = useExportFlows();
  const providers = useConnectedProviders(cloud, payload?.providers);
  const encrypted = payload?.encrypted;
  return (
    <SaveLocationModal
      onClose={close}
      connectedProviders={providers}
      onSelectLocal={() => {
        close();
        void (encrypted ? flows.saveEncryptedBytes(encrypted) : files.handleSaveAsLocal());
      }}
      onSelectProvider={(name) =>
        app.openDialog('file-name', { provider: name, exportMode: Boolean(encrypted), encrypted })
      }
    />
  );
}
