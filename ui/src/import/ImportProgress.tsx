// The running PDF import: which page is being read (or recognised) out of how many, and Cancel,
// which stops the import at once and leaves the document as it was.
import { useStore } from 'zustand';
import type { DialogProps } from '../app';
import { useAppActions } from '../app';
import { ModalActions, ModalFrame } from '../ui-kit';
import './import.css';
import { importProgress } from './progress';

export default function ImportProgress(_props: DialogProps<'import-progress'>) {
  const app = useAppActions();
  const { title, page, total, ocr, cancelling, cancel } = useStore(importProgress);
  const status = cancelling
    ? app.text('Cancelling...')
    : total === 0
      ? app.text('Reading the file...')
      : app.text(ocr ? 'Recognising text on page {{page}} of {{total}}...' : 'Page {{page}} of {{total}}', { page, total });
  return (
    <ModalFrame className="import-progress-modal" onClose={() => {}} closeOnOverlay={false} label={app.text('toasts.importing_pdf')}>
      <h2>{app.text('toasts.importing_pdf')}</h2>
      <p className="import-progress-file">{title}</p>
      <progress max={Math.max(total, 1)} value={total === 0 ? undefined : page} aria-label={status} />
      <p className="import-progress-status" role="status">
        {status}
      </p>
      <ModalActions>
        <button type="button" className="modal-button cancel" disabled={!cancel || cancelling} onClick={() => cancel?.()}>
          {app.text('actions.cancel')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
