import { useEffect, useState } from 'react';
import { useAppStore } from '../app';
import { useLanguage } from '../i18n';
import { ModalFrame } from '../ui-kit';
import { downloadLatest } from './download';
import './themes.css';
import { checkForUpdate, type UpdateCheck as Check } from './updates';

export interface UpdateModalProps {
  open: boolean;
  onClose: () => void;
  runVersion: string;
  availVersion: string;
  releaseDate: string;
}

// The notice of a newer release, over the whole page; the overlay does not close it.
export function UpdateModal({ open, onClose, runVersion, availVersion, releaseDate }: UpdateModalProps) {
  const { t } = useLanguage();
  const store = useAppStore();
  if (!open) return null;
  return (
    <ModalFrame className="about-modal update-modal" onClose={onClose} closeOnOverlay={false} label={t('modals.update.title', 'Update Available')}>
      <button type="button" className="icon-btn about-close" aria-label={t('actions.close')} title={t('actions.close')} onClick={onClose}>
        ✕
      </button>
      <div className="update-card">
        <h2>{t('modals.update.title', 'Update Available')}</h2>
        <p>{t('modals.update.subtitle', 'A new version of RizuRazede is available!')}</p>
        <div className="update-versions">
          <div>
            {t('about.running_version', 'Running Version:')} <strong>{runVersion}</strong>
          </div>
          <div>
            {t('about.available_version', 'Available Version:')} <strong>{availVersion}</strong>
          </div>
          {releaseDate && (
            <div className="update-date">
              {t('modals.update.release_date', 'Build Date')}: {releaseDate}
            </div>
          )}
        </div>
        <div className="update-buttons">
          <button type="button" className="btn primary" onClick={() => downloadLatest(store, t)}>
            {t('modals.update.download', 'Download')}
          </button>
          <button type="button" className="btn secondary" onClick={onClose}>
            {t('actions.continue', 'Continue')}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}

// Kept mounted by the root: checks once per start and shows the notice when a newer release exists.
export default function UpdateCheck() {
  const [check, setCheck] = useState<Check | null>(null);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let live = true;
    void checkForUpdate().then((result) => {
      if (!live) return;
      setCheck(result);
      setOpen(result.newer);
    });
    return () => {
      live = false;
    };
  }, []);
  if (!check) return null;
  return (
    <UpdateModal
      open={open}
      onClose={() => setOpen(false)}
      runVersion={check.running}
      availVersion={check.available}
      releaseDate={check.releaseDate}
    />
  );
}
