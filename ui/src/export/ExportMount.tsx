// Mounted for the life of the page: shows that an image export is working once drawing it takes
// more than a moment.
import { fillParams } from '../app';
import { useLanguage } from '../i18n';
import { useExportNotice } from './busy';
import './export.css';

export default function ExportMount() {
  const { t } = useLanguage();
  const task = useExportNotice();
  if (!task) return null;
  return (
    <div className="export-progress" role="status" aria-live="polite">
      <span className="export-progress-spinner" aria-hidden="true" />
      {fillParams(t('safeguards.image_export_working'), { kind: task })}
    </div>
  );
}
