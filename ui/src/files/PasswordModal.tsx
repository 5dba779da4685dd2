import { useEffect, useRef, useState } from 'react';
import '../ui-kit/modal.css';
import './PasswordModal.css';

export interface PasswordModalProps {
  open: boolean;
  onClose: () => void;
  onSubmit: (value: string) => void;
  title: string;
  promptText: string;
}

// The password question of the encrypted-file flows. The value is handed over as typed, the empty
// one included (callers ignore it); each opening starts empty and hidden.
export function PasswordModal({ open, onClose, onSubmit, title, promptText }: PasswordModalProps) {
  const [value, setValue] = useState('');
  const [shown, setShown] = useState(false);
  const [wasOpen, setWasOpen] = useState(open);
  const inputRef = useRef<HTMLInputElement | null>(null);

  // Reset while rendering, so a reopened dialog never shows the last value for a frame.
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setValue('');
      setShown(false);
    }
  }

  useEffect(() => {
    if (open) inputRef.current?.focus();
  }, [open]);

  if (!open) return null;
  return (
    <div className="modal-overlay">
      <div className="modal-content password-modal" role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        <p>{promptText}</p>
        <div className="password-input-row">
          <input
            ref={inputRef}
            type={shown ? 'text' : 'password'}
            value={value}
            autoComplete="off"
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                onSubmit(value);
              }
            }}
          />
          <button
            type="button"
            className="password-toggle-btn"
            title={shown ? 'Hide password' : 'Show password'}
            aria-label="toggle password visibility"
            onClick={() => setShown((s) => !s)}
          >
            👁️
          </button>
        </div>
        <div className="modal-actions">
          <button type="button" className="modal-button cancel" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="modal-button primary" onClick={() => onSubmit(value)}>
            Submit
          </button>
        </div>
      </div>
    </div>
  );
}
