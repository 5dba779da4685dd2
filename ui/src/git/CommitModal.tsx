// The commit dialog: the changed files, a subject of at most 72 characters and an optional body.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalFrame } from '../ui-kit';
import { useGitFlows } from './runtime';
import type { CommitIdentity } from './types';
import './git.css';

export interface CommitModalProps {
  open: boolean;
  onClose(): void;
  /** `identity` is given while git does not know the author (`needsIdentity`). */
  onSubmit(message: string, identity?: CommitIdentity): void;
  modifiedFiles?: string[];
  /** Git does not know who the author is: ask for the name and e-mail the commit carries. */
  needsIdentity?: boolean;
  /** What git knows of the author, to start the fields from. */
  knownIdentity?: CommitIdentity;
}

/** The error for a commit message, or null when it may be committed. */
export function commitMessageError(message: string): string | null {
  const trimmed = message.trim();
  if (!trimmed) return 'Commit message is required';
  if (trimmed.length < 3) return 'Commit message must be at least 3 characters';
  if (message.length > 72) return `Commit message should be 72 characters or less (current: ${message.length})`;
  return null;
}

/** The problem with a commit identity as a text key, or null when git takes it as author and committer. */
export function commitIdentityError({ name, email }: CommitIdentity): string | null {
  if (!name.trim() || !email.trim()) return 'safeguards.commit_identity_required';
  if (/[<>\n]/.test(name) || !/^[^\s<>@]+@[^\s<>@]+$/.test(email.trim())) return 'safeguards.commit_identity_invalid';
  return null;
}

export function CommitModal({ open, onClose, onSubmit, modifiedFiles = [], needsIdentity = false, knownIdentity }: CommitModalProps) {
  const { t } = useLanguage();
  const [message, setMessage] = useState('');
  const [description, setDescription] = useState('');
  const [error, setError] = useState('');
  const [name, setName] = useState(knownIdentity?.name ?? '');
  const [email, setEmail] = useState(knownIdentity?.email ?? '');
  const ref = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setMessage('');
    setDescription('');
    setError('');
    ref.current?.focus();
  }, [open]);

  if (!open) return null;
  const submit = () => {
    const identity = needsIdentity ? { name: name.trim(), email: email.trim() } : undefined;
    const identityProblem = identity ? commitIdentityError(identity) : null;
    const problem = commitMessageError(message) ?? (identityProblem && t(identityProblem));
    if (problem) return setError(problem);
    setError('');
    const body = description.trim();
    const text = body ? `${message.trim()}\n\n${body}` : message.trim();
    if (identity) onSubmit(text, identity);
    else onSubmit(text);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      submit();
    }
  };
  return (
    <ModalFrame className="commit-modal" onClose={onClose} closeOnOverlay={false}>
      <h2>Commit Changes</h2>
      <p className="git-modal-subtitle">Create a commit with your staged changes</p>
      {modifiedFiles.length > 0 && (
        <div className="git-commit-files">
          <h4>Modified Files ({modifiedFiles.length})</h4>
          <ul>{modifiedFiles.map((f, i) => <li key={`${f}-${i}`}>📝 {f}</li>)}</ul>
        </div>
      )}
      <label className="git-field">
        <span>Commit Message <span className="required">*</span></span>
        <input ref={ref} type="text" maxLength={100} value={message} placeholder="Brief description of changes (max 72 chars)"
          onChange={(e) => { setMessage(e.target.value); setError(''); }} onKeyDown={onKey} />
        <small className={message.length > 72 ? 'git-counter warning' : 'git-counter'}>{message.length} / 72 characters</small>
      </label>
      <label className="git-field">
        <span>Extended Description <span className="optional">(optional)</span></span>
        <textarea rows={4} value={description} onChange={(e) => setDescription(e.target.value)}
          placeholder={'Additional details about the changes (optional)\nUse Shift+Enter for new lines'} />
      </label>
      {needsIdentity && (
        <fieldset className="git-identity">
          <legend>{t('safeguards.commit_identity_missing')}</legend>
          <label className="git-field">
            <span>{t('safeguards.commit_identity_name')}</span>
            <input type="text" value={name} autoComplete="name" onChange={(e) => { setName(e.target.value); setError(''); }} onKeyDown={onKey} />
          </label>
          <label className="git-field">
            <span>{t('safeguards.commit_identity_email')}</span>
            <input type="email" value={email} autoComplete="email" onChange={(e) => { setEmail(e.target.value); setError(''); }} onKeyDown={onKey} />
          </label>
        </fieldset>
      )}
      {error && <p className="git-error">⚠️ {error}</p>}
      <div className="git-tips">
        <strong>💡 Commit Message Tips:</strong>
        <ul>
          <li>Use imperative mood: &quot;Add feature&quot; not &quot;Added feature&quot;</li>
          <li>Keep the first line under 72 characters</li>
          <li>Be clear and descriptive</li>
        </ul>
      </div>
      <div className="modal-actions">
        <button type="button" className="modal-button cancel" onClick={onClose}>Cancel</button>
        <button type="button" className="modal-button primary" disabled={!message.trim()} onClick={submit}>Commit</button>
      </div>
    </ModalFrame>
  );
}

export default function CommitDialog({ payload, close }: DialogProps<'git-commit'>) {
  const flows = useGitFlows();
  // Asked at once where git knows no author; otherwise only once a commit says so.
  const [needsIdentity, setNeedsIdentity] = useState(Boolean(payload.identity));
  const submit = async (message: string, identity?: CommitIdentity) => {
    if ((await flows.handleGitCommit(message, undefined, identity)) === 'identity') setNeedsIdentity(true);
  };
  return (
    <CommitModal open onClose={close} modifiedFiles={payload.modifiedFiles} needsIdentity={needsIdentity} knownIdentity={payload.identity}
      onSubmit={(m, id) => void submit(m, id)} />
  );
}
