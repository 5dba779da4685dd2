import { useEffect, useRef, useState, type FormEvent } from 'react';
import { FaCheck, FaFileSignature } from 'react-icons/fa';
import type { DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalFrame } from '../ui-kit';
import { useExportFlows } from './hooks';
import './export.css';

export interface FileNameModalProps {
  open: boolean;
  onClose: () => void;
  onSubmit: (name: string) => void;
  title?: string;
  initialValue?: string;
  placeholder?: string;
  submitLabel?: string;
}

/** Focus and selection of the name arrive this long after the dialog opens. */
export const FOCUS_DELAY_MS = 100;

// Asks for a name. A blank name is not submitted; Escape closes.
export function FileNameModal({
  open,
  onClose,
  onSubmit,
  title = 'Enter File Name',
  initialValue = '',
  placeholder = 'Enter file name...',
  submitLabel = 'Save',
}: FileNameModalProps) {
  const { t } = useLanguage();
  const [value, setValue] = useState(initialValue);
  const [wasOpen, setWasOpen] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  // Something was typed since the dialog opened: the delayed selection would take it, and the
  // next key would replace it.
  const typed = useRef(false);

  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setValue(initialValue);
  }

  useEffect(() => {
    if (!open) return;
    typed.current = false;
    const timer = window.setTimeout(() => {
      input.current?.focus();
      if (!typed.current) input.current?.select();
    }, FOCUS_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [open]);

  if (!open) return null;
  const name = value.trim();
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (!name) return;
    onSubmit(name);
    setValue('');
  };
  return (
    <ModalFrame className="file-name-modal" onClose={onClose} label={t(title)}>
      <div
        className="file-name-frame"
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onClose();
          }
        }}
      >
      <div className="modal-header">
        <h2>
          <FaFileSignature /> {t(title)}
        </h2>
      </div>
      <div className="modal-body">
        <form onSubmit={submit}>
          <input
            ref={input}
            type="text"
            className="file-name-input"
            value={value}
            placeholder={t(placeholder)}
            autoFocus
            onChange={(e) => {
              typed.current = true;
              setValue(e.target.value);
            }}
          />
        </form>
      </div>
      <div className="modal-footer">
        <button type="button" className="modal-button secondary" onClick={onClose}>
          {t('actions.cancel')}
        </button>
        <button type="button" className="modal-button primary" disabled={!name} onClick={() => submit()}>
          <FaCheck /> {t(submitLabel)}
        </button>
      </div>
      </div>
    </ModalFrame>
  );
}

/** The note name of a new cloud note, of a copy exported to the cloud, or of an encrypted upload. */
export default function FileNameDialog({ payload, close }: DialogProps<'file-name'>) {
  const { t } = useLanguage();
  const { flows } = useExportFlows();
  return (
    <FileNameModal
      open
      title={t('modal.enter_note_title')}
      placeholder="My New Note"
      submitLabel="Create Note"
      onClose={close}
      onSubmit={(name) => {
        close();
        void flows.submitCloudName(name, payload);
      }}
    />
  );
}
