// The tile dialog of the KevoGit button: repository tiles that always work, sync tiles that need
// the credential vault unlocked, and the credential tiles.
import type { ReactNode } from 'react';
import {
  FaCloudDownloadAlt,
  FaCloudUploadAlt,
  FaCodeBranch,
  FaDownload,
  FaFolderOpen,
  FaGitAlt,
  FaHistory,
  FaKey,
  FaLock,
  FaPlusSquare,
  FaRocket,
  FaSave,
  FaSync,
  FaTrash,
} from 'react-icons/fa';
import { trackFeature } from '../analytics';
import type { DialogProps } from '../app';
import { useLanguage } from '../i18n';
import { ModalFrame } from '../ui-kit';
import { gitCredentialStore } from './credentialVault';
import { useGitFlows, useGitState } from './runtime';
import './git.css';

export interface GitModalProps {
  onClone(): void;
  onOpenRepository(): void;
  onPull(): void;
  onPush(): void;
  onFetch(): void;
  onCommit(): void;
  onSave(): void;
  onSaveCommitPush(): void;
  onSetupCredentials(): void;
  onClearCredentials(): void;
  onViewHistory(): void;
  onInitRepo(): void;
  onClose(): void;
  hasCredentials: boolean;
  isAuthenticated: boolean;
}

interface Tile {
  key: string;
  icon: ReactNode;
  run(): void;
  needsAuth?: boolean;
  desc?: string;
}

export function GitModal(p: GitModalProps) {
  const { t } = useLanguage();
  const click = (tile: Tile) => {
    const locked = tile.needsAuth && !p.isAuthenticated;
    trackFeature('git', tile.key);
    if (locked) p.onSetupCredentials();
    else tile.run();
    p.onClose();
  };
  const draw = (tile: Tile) => {
    const locked = tile.needsAuth && !p.isAuthenticated;
    return (
      <button
        key={tile.key}
        type="button"
        className={locked ? 'git-tile requires-auth' : 'git-tile'}
        title={locked ? t('git.auth_required') : undefined}
        onClick={() => click(tile)}
      >
        <span className="git-tile-icon">
          {tile.icon}
          {locked && <FaLock className="git-tile-lock" />}
        </span>
        <span className="git-tile-title">{t(`git.${tile.key}`)}</span>
        <span className="git-tile-desc">{locked ? t('git.requires_auth') : t(tile.desc ?? `git.${tile.key}_desc`)}</span>
      </button>
    );
  };
  const repository: Tile[] = [
    { key: 'clone', icon: <FaDownload />, run: p.onClone },
    { key: 'open', icon: <FaFolderOpen />, run: p.onOpenRepository },
    { key: 'init', icon: <FaPlusSquare />, run: p.onInitRepo },
    { key: 'history', icon: <FaHistory />, run: p.onViewHistory },
  ];
  const sync: Tile[] = [
    { key: 'pull', icon: <FaCloudDownloadAlt />, run: p.onPull, needsAuth: true },
    { key: 'push', icon: <FaCloudUploadAlt />, run: p.onPush, needsAuth: true },
    { key: 'fetch', icon: <FaSync />, run: p.onFetch, needsAuth: true },
    { key: 'commit', icon: <FaCodeBranch />, run: p.onCommit, needsAuth: true },
    { key: 'save_stage', icon: <FaSave />, run: p.onSave, needsAuth: true },
    { key: 'one_click', icon: <FaRocket />, run: p.onSaveCommitPush, needsAuth: true },
  ];
  const credentials: Tile[] = [
    p.hasCredentials
      ? { key: 'authenticate', icon: <FaKey />, run: p.onSetupCredentials, desc: 'git.view_creds' }
      : { key: 'setup', icon: <FaKey />, run: p.onSetupCredentials, desc: 'git.save_creds' },
  ];
  if (p.hasCredentials) credentials.push({ key: 'clear', icon: <FaTrash />, run: p.onClearCredentials });
  return (
    <ModalFrame className="git-modal" onClose={p.onClose}>
      <h2>
        <FaGitAlt /> {t('menu.git')}
      </h2>
      <p className="git-modal-subtitle">Version control operations</p>
      <div className="git-section-title">Repository</div>
      <div className="git-tile-grid">{repository.map(draw)}</div>
      <div className="git-section-title">Sync &amp; Changes</div>
      <div className="git-tile-grid">{sync.map(draw)}</div>
      <div className="git-tile-grid git-credential-row">{credentials.map(draw)}</div>
      <div className="modal-actions">
        <button type="button" className="modal-button cancel" onClick={p.onClose}>
          {t('actions.close')}
        </button>
      </div>
    </ModalFrame>
  );
}

/** The dialog host's entry: the tile dialog wired to the page's git flows. */
export default function GitDialog({ close }: DialogProps<'git'>) {
  const flows = useGitFlows();
  const hasCredentials = useGitState((s) => s.hasCredentials);
  return (
    <GitModal
      onClone={flows.openClone}
      onOpenRepository={() => void flows.openRepository()}
      onPull={() => void flows.pull()}
      onPush={() => void flows.push()}
      onFetch={() => void flows.fetch()}
      onCommit={() => void flows.openCommit()}
      onSave={() => void flows.saveAndStage()}
      onSaveCommitPush={() => void flows.saveCommitPush()}
      onSetupCredentials={() => void flows.openGitCredentialsSetup()}
      onClearCredentials={flows.clearCredentials}
      onViewHistory={() => void flows.viewHistory()}
      onInitRepo={flows.initRepo}
      onClose={close}
      hasCredentials={hasCredentials}
      isAuthenticated={gitCredentialStore.isUnlocked()}
    />
  );
}
