import { useEffect, useRef, useState } from 'react';
import { ModalFrame, RevealButton } from '../ui-kit';
import './PasswordModal.css';

export interface PasswordModalProps {
  open: boolean;
  onClose: () => void;
  onSubmit: (value: string) => void;
  title: string;
  promptText: string;
}

// The password question of the encrypted-file flows. The value is handed over as typed, the empty
// one included (callers ignore it); each opening starts empty and hidden. The field is not
// controlled: its value lives only in the element and is read at submit, so it is never mirrored
// into a "value" attribute that a style sheet could match. Only Cancel closes it: neither Escape
// nor a click beside it does.
export function PasswordModal({ open, onClose, onSubmit, title, promptText }: PasswordModalProps) {
  const [shown, setShown] = useState(false);
  const [wasOpen, setWasOpen] = useState(open);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const submit = () => onSubmit(inputRef.current?.value ?? '');

  // Reset while rendering, so a reopened dialog never shows the last state for a frame (the
  // field itself is new at each opening).
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setShown(false);
  }

  useEffect(() => {
    if (open) inputRef.current?.focus();
  }, [open]);

  if (!open) return null;
  return (
    <ModalFrame className="password-modal" label={title} onClose={onClose} closeOnOverlay={false}>
      <h3>{title}</h3>
      <p>{promptText}</p>
      <div className="password-input-row">
        <input
          ref={inputRef}
          type={shown ? 'text' : 'password'}
          autoComplete="off"
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              submit();
            }
          }}
        />
        <RevealButton
          shown={shown}
          className="password-toggle-btn"
          title={shown ? 'Hide password' : 'Show password'}
          label="toggle password visibility"
          onToggle={() => setShown((s) => !s)}
          onEnter={submit}
        />
      </div>
      <div className="modal-actions">
        <button type="button" className="modal-button cancel" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="modal-button primary" onClick={submit}>
          Submit
        </button>
      </div>
    </ModalFrame>
  );
}
