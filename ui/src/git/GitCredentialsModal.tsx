// User name and access token for the git server. Neither reaches an attribute of the page: the
// token field's value is read through a ref, the name is a SecretInput.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useAppActions, type DialogProps } from '../app';
import { StrongText, useLanguage } from '../i18n';
import { ModalFrame, RevealButton, SecretInput } from '../ui-kit';
import { useGitFlows } from './runtime';
import './git.css';

export interface GitCredentialsModalProps {
  open: boolean;
  onClose(): void;
  onSubmit(username: string, token: string, remember: boolean): void;
  isSetup?: boolean;
  initialUsername?: string;
  initialToken?: string;
  openLink?(url: string): void;
}

const HELP_LINKS: [string | null, string, string][] = [
  [null, 'modals.git_credentials.how_to_token', 'https://docs.github.com/en/authentication/keeping-your-account-and-data-secure/managing-your-personal-access-tokens'],
  ['GitLab', '', 'https://docs.gitlab.com/ee/user/profile/personal_access_tokens.html'],
  ['Bitbucket', '', 'https://support.atlassian.com/bitbucket-cloud/docs/create-an-app-password/'],
  ['Gitea', '', 'https://docs.gitea.com/development/api-usage#generating-and-listing-api-tokens'],
];

export function GitCredentialsModal({ open, onClose, onSubmit, isSetup = false, initialUsername = '', initialToken = '', openLink }: GitCredentialsModalProps) {
  const { t } = useLanguage();
  const [username, setUsername] = useState('');
  const [showToken, setShowToken] = useState(false);
  const [remember, setRemember] = useState(true);
  const tokenRef = useRef<HTMLInputElement>(null);
  const userRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setUsername(initialUsername);
    setShowToken(false);
    setRemember(true);
    if (tokenRef.current) tokenRef.current.value = initialToken;
    userRef.current?.focus();
  }, [open, initialUsername, initialToken]);

  if (!open) return null;
  const submit = () => {
    const token = tokenRef.current?.value ?? '';
    if (!username.trim() || !token.trim()) return;
    onSubmit(username.trim(), token.trim(), remember);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      submit();
    }
  };
  return (
    <ModalFrame className="git-credentials-modal" onClose={onClose} closeOnOverlay={false}>
      <h2>{t(isSetup ? 'modals.git_credentials.title_setup' : 'modals.git_credentials.title_required')}</h2>
      <p className="git-modal-subtitle">{t(isSetup ? 'modals.git_credentials.desc_setup' : 'modals.git_credentials.desc_required')}</p>
      <label className="git-field">
        <span>{t('modals.git_credentials.username_label')}</span>
        <SecretInput ref={userRef} type="text" value={username} placeholder="your-git-username" autoComplete="username"
          onChange={(e) => setUsername(e.target.value)} onKeyDown={onKey} />
        <small className="git-help">
          <StrongText text={t('modals.git_credentials.username_help')} />
        </small>
      </label>
      <label className="git-field">
        <span>{t('modals.git_credentials.token_label')}</span>
        <span className="git-field-row">
          <input ref={tokenRef} type={showToken ? 'text' : 'password'} placeholder="your-access-token"
            autoComplete="off" onKeyDown={onKey} />
          <RevealButton shown={showToken} className="git-eye" onToggle={() => setShowToken(!showToken)} onEnter={submit}
            title={t(showToken ? 'modals.git_credentials.hide_token' : 'modals.git_credentials.show_token')} />
        </span>
      </label>
      <p className="git-links">
        {HELP_LINKS.map(([label, key, href], i) => (
          <span key={href}>
            {i > 0 && ' | '}
            <a href={href} target="_blank" rel="noopener noreferrer"
              onClick={openLink ? (e) => { e.preventDefault(); openLink(href); } : undefined}>
              {label ?? t(key)}
            </a>
          </span>
        ))}
      </p>
      <label className="git-check">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        {t('modals.git_credentials.remember_me')}
      </label>
      <p className="git-note">{t('modals.git_credentials.security_note')}</p>
      <div className="modal-actions">
        <button type="button" className="modal-button cancel" onClick={onClose}>{t('actions.cancel')}</button>
        <button type="button" className="modal-button primary" onClick={submit}>
          {t(isSetup ? 'modals.git_credentials.submit_setup' : 'modals.git_credentials.submit_auth')}
        </button>
      </div>
    </ModalFrame>
  );
}

export default function CredentialsDialog({ payload, close }: DialogProps<'git-credentials'>) {
  const flows = useGitFlows();
  const app = useAppActions();
  return (
    <GitCredentialsModal open onClose={close} isSetup={payload.isSetup} initialUsername={payload.initialUsername}
      initialToken={payload.initialToken} openLink={app.openExternalLink}
      onSubmit={(u, tok, remember) => void flows.submitCredentials(u, tok, remember)} />
  );
}
