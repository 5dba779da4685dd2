// Mounted for the life of the page: offers the save-location dialog to Save As while a cloud
// target exists, and shows that an image export is working once it takes more than a moment.
import { useEffect, useState } from 'react';
import { fillParams, useAppStore } from '../app';
import { setFileFlowIntegrations } from '../files';
import { useLanguage } from '../i18n';
import { useExportBusy } from './busy';
import { cloudTargetFor } from './cloud';
import './export.css';

/** An export shorter than this shows no indicator. */
export const PROGRESS_DELAY_MS = 300;

export default function ExportMount() {
  const store = useAppStore();
  const { t } = useLanguage();
  const task = useExportBusy();
  const [shown, setShown] = useState(false);

  useEffect(() => {
    if (!cloudTargetFor(store)) return;
    setFileFlowIntegrations({ openSaveLocationDialog: () => store.actions.openDialog('save-location', undefined) });
  }, [store]);

  useEffect(() => {
    setShown(false);
    if (!task) return;
    const timer = window.setTimeout(() => setShown(true), PROGRESS_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [task]);

  if (!task || !shown) return null;
  return (
    <div className="export-progress" role="status" aria-live="polite">
      <span className="export-progress-spinner" aria-hidden="true" />
      {fillParams(t('Exporting {{kind}}...'), { kind: task })}
    </div>
  );
}
