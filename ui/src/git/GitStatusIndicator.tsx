// The status bar beside the KevoGit button: branch and state of the active repository, and the
// progress of a running clone with its Cancel button. Its width holds still whatever it says, so
// the buttons beside it never move under the pointer.
import { useAppState } from '../app';
import { useLanguage } from '../i18n';
import { GitIcon } from '../ui-kit';
import { useGitFlows, useGitState } from './runtime';
import './git.css';

const LOOK: Record<string, [string, string]> = {
  clean: ['#28a745', 'Up to date'],
  conflict: ['#dc3545', 'Conflicts detected'],
};

export interface GitStatusIndicatorProps {
  isActive: boolean;
  branchName?: string;
  modifiedCount?: number;
  status?: string;
  /** Asks whether to trust the repository (shown while it is not trusted). */
  onTrust?: () => void;
}

export function GitStatusIndicator({ isActive, branchName = 'main', modifiedCount = 0, status = 'clean', onTrust }: GitStatusIndicatorProps) {
  const { t } = useLanguage();
  if (!isActive) return null;
  if (status === 'untrusted') {
    return (
      <div className="git-status-indicator">
        <button type="button" className="git-status-trust" title={t('safeguards.repository_trust_tip')} onClick={onTrust}>
          <span className="git-status-dot" style={{ backgroundColor: '#dc3545' }} /> {t('safeguards.repository_not_trusted')}
        </button>
      </div>
    );
  }
  const [colour, text] =
    status === 'modified'
      ? ['#ffc107', `${modifiedCount} file${modifiedCount === 1 ? '' : 's'} modified`]
      : LOOK[status] ?? ['#6c757d', 'Unknown'];
  // A status not read yet names no branch.
  const known = status !== 'unknown';
  return (
    <div className="git-status-indicator" title={known ? `${branchName} · ${text}` : text}>
      {known && <span className="git-status-branch"><GitIcon /> {branchName}</span>}
      <span className="git-status-state">
        <span className="git-status-dot" style={{ backgroundColor: colour }} /> {text}
      </span>
    </div>
  );
}

/** The slot's content: the indicator while a repository is active, and a running clone. */
export default function GitStatusBar() {
  const isGitRepo = useAppState((s) => s.file.isGitRepo);
  const status = useGitState((s) => s.status);
  const clone = useGitState((s) => s.clone);
  const flows = useGitFlows();
  return (
    <>
      <GitStatusIndicator
        isActive={isGitRepo}
        branchName={status.branch || undefined}
        modifiedCount={status.modifiedCount}
        status={status.status}
        onTrust={() => void flows.trustRepository()}
      />
      {clone && (
        <div className="git-clone-progress" role="status">
          {clone.progress.phase}
          {clone.progress.percent !== undefined ? ` ${clone.progress.percent}%` : '…'}
          <button type="button" className="git-clone-cancel" onClick={clone.cancel}>Cancel</button>
        </div>
      )}
    </>
  );
}
