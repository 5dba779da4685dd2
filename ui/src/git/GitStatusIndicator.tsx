// The status bar beside the KevoGit button: branch and state of the active repository, and the
// progress of a running clone with its Cancel button.
import { useAppState } from '../app';
import { GitIcon } from '../ui-kit';
import { useGitState } from './runtime';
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
}

export function GitStatusIndicator({ isActive, branchName = 'main', modifiedCount = 0, status = 'clean' }: GitStatusIndicatorProps) {
  if (!isActive) return null;
  const [colour, text] =
    status === 'modified'
      ? ['#ffc107', `${modifiedCount} file${modifiedCount === 1 ? '' : 's'} modified`]
      : LOOK[status] ?? ['#6c757d', 'Unknown'];
  return (
    <div className="git-status-indicator">
      <span className="git-status-branch"><GitIcon /> {branchName}</span>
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
  return (
    <>
      <GitStatusIndicator isActive={isGitRepo} branchName={status.branch || undefined} modifiedCount={status.modifiedCount} status={status.status} />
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
