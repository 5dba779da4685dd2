// Create or enter the master password of the credential vault. Both fields are uncontrolled and
// read through refs, so the password never reaches an attribute of the page.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useAppActions, type DialogProps } from '../app';
import { ModalFrame, RevealButton, type ShowToast } from '../ui-kit';
import { useGitFlows } from './runtime';
import './git.css';

export interface MasterPasswordModalProps {
  open: boolean;
  onClose(): void;
  onSubmit(password: string): void;
  onReset?(): void;
  isSetup: boolean;
  showToast: ShowToast;
}

export function MasterPasswordModal({ open, onClose, onSubmit, onReset, isSetup, showToast }: MasterPasswordModalProps) {
  const [visible, setVisible] = useState(false);
  const pw = useRef<HTMLInputElement>(null);
  const confirm = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setVisible(false);
    if (pw.current) pw.current.value = '';
    if (confirm.current) confirm.current.value = '';
    pw.current?.focus();
  }, [open]);

  if (!open) return null;
  const submit = () => {
    const password = pw.current?.value ?? '';
    if (!password.trim()) return showToast('Please enter a password', 'warning');
    if (password.length < 8) return showToast('Password must be at least 8 characters long', 'warning');
    if (isSetup && password !== (confirm.current?.value ?? '')) return showToast('Passwords do not match', 'error');
    onSubmit(password);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submit();
    }
  };
  const type = visible ? 'text' : 'password';
  const reveal = (
    <RevealButton shown={visible} className="git-eye" title={visible ? 'Hide password' : 'Show password'}
      onToggle={() => setVisible(!visible)} onEnter={submit} />
  );
  return (
    <ModalFrame className="master-password-modal" onClose={onClose} closeOnOverlay={false}>
      <h2>{isSetup ? 'Create Master Password' : 'Unlock Git Credentials'}</h2>
      <p className="git-modal-subtitle">
        {isSetup
          ? "Create a master password to encrypt your Git credentials. You'll need this password to access your saved credentials."
          : 'Enter your master password to unlock saved Git credentials.'}
      </p>
      <label className="git-field">
        <span>{isSetup ? 'Master Password' : 'Password'}</span>
        <span className="git-field-row">
          <input ref={pw} type={type} placeholder="Enter password (min 8 characters)" autoComplete="off" onKeyDown={onKey} />
          {!isSetup && reveal}
        </span>
      </label>
      {isSetup && (
        <>
          {/* Tab goes from the password to its confirmation; the button that shows both comes after them. */}
          <label className="git-field">
            <span>Confirm Password</span>
            <span className="git-field-row">
              <input ref={confirm} type={type} placeholder="Re-enter password" autoComplete="off" onKeyDown={onKey} />
              {reveal}
            </span>
          </label>
          <p className="git-note">
            <strong>⚠️ Important:</strong> Remember this password! If you forget it, you&apos;ll need to clear your saved
            credentials and set them up again.
          </p>
        </>
      )}
      {!isSetup && onReset && (
        <button type="button" className="git-link-button" onClick={onReset}>Forgot password? Reset credentials</button>
      )}
      <div className="modal-actions">
        <button type="button" className="modal-button cancel" onClick={onClose}>Cancel</button>
        <button type="button" className="modal-button primary" onClick={submit}>{isSetup ? 'Create Password' : 'Unlock'}</button>
      </div>
    </ModalFrame>
  );
}

export default function MasterPasswordDialog({ payload, close }: DialogProps<'git-master-password'>) {
  const flows = useGitFlows();
  const app = useAppActions();
  return (
    <MasterPasswordModal open isSetup={payload.isSetup} onClose={close} showToast={app.showToast}
      onSubmit={(pw) => void flows.submitMasterPassword(pw, payload.isSetup)}
      onReset={() => void flows.resetCredentials()} />
  );
}
