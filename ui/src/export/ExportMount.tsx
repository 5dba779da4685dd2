// Mounted for the life of the page: shows that an image export is working once it takes more than
// a moment.
import { useEffect, useState } from 'react';
import { fillParams } from '../app';
import { useLanguage } from '../i18n';
import { useExportBusy } from './busy';
import './export.css';

/** An export shorter than this shows no indicator. */
export const PROGRESS_DELAY_MS = 300;

export default function ExportMount() {
  const { t } = useLanguage();
  const task = useExportBusy();
  const [shown, setShown] = useState(false);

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
      {fillParams(t('safeguards.image_export_working'), { kind: task })}
    </div>
  );
}
