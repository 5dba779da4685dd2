// The commit history of the active repository.
import { useState } from 'react';
import { FaClock, FaCodeBranch, FaUser } from 'react-icons/fa';
import type { DialogProps } from '../app';
import { ModalFrame } from '../ui-kit';
import type { GitCommitInfo } from './types';
import './git.css';

/** "5 minutes ago" style text for an author time in seconds. */
export function relativeTime(seconds: number | undefined, now = Date.now()): string {
  if (!seconds) return 'Unknown time';
  const s = Math.floor((now - seconds * 1000) / 1000);
  const m = Math.floor(s / 60);
  const h = Math.floor(m / 60);
  const d = Math.floor(h / 24);
  const unit = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''} ago`;
  if (d > 0) return unit(d, 'day');
  if (h > 0) return unit(h, 'hour');
  if (m > 0) return unit(m, 'minute');
  return 'Just now';
}

type Entry = Partial<GitCommitInfo> & { commit?: { author?: GitCommitInfo['author']; message?: string } };

export interface GitHistoryModalProps {
  open: boolean;
  onClose(): void;
  commits: Entry[];
  repoPath?: string;
}

export function GitHistoryModal({ open, onClose, commits, repoPath = '' }: GitHistoryModalProps) {
  const [selected, setSelected] = useState<string | null>(null);
  if (!open) return null;
  const shown = commits.filter((c) => c.oid);
  return (
    <ModalFrame className="git-history-modal" onClose={onClose} closeOnOverlay={false}>
      <h2>Commit History</h2>
      {repoPath && <p className="git-modal-subtitle">Repository: {repoPath}</p>}
      {shown.length === 0 ? (
        <p className="git-empty">No commits found in this repository</p>
      ) : (
        <ul className="git-history-list">
          {shown.map((c) => {
            const author = c.author ?? c.commit?.author ?? { name: 'Unknown', email: '', timestamp: 0 };
            const message = c.message ?? c.commit?.message ?? 'No message';
            const open = selected === c.oid;
            return (
              <li key={c.oid} className={open ? 'selected' : undefined} onClick={() => setSelected(open ? null : c.oid!)}>
                <div className="git-history-head">
                  <span><FaCodeBranch /> <code>{c.oid!.slice(0, 7)}</code></span>
                  <span><FaClock /> {relativeTime(author.timestamp)}</span>
                </div>
                <div className="git-history-subject">{message.split('\n')[0]}</div>
                <div className="git-history-author">
                  <FaUser /> {author.name}{author.email ? ` (${author.email})` : ''}
                </div>
                {open && (
                  <div className="git-history-detail">
                    <div><strong>Full Hash:</strong> <code>{c.oid}</code></div>
                    <div><strong>Date:</strong> {author.timestamp ? new Date(author.timestamp * 1000).toLocaleString() : 'Unknown date'}</div>
                    {message.trim().includes('\n') && (
                      <div><strong>Full Message:</strong><pre>{message}</pre></div>
                    )}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <div className="modal-actions">
        <span className="git-count">{shown.length} {shown.length === 1 ? 'commit' : 'commits'}</span>
        <button type="button" className="modal-button cancel" onClick={onClose}>Close</button>
      </div>
    </ModalFrame>
  );
}

export default function HistoryDialog({ payload, close }: DialogProps<'git-history'>) {
  return <GitHistoryModal open onClose={close} commits={payload.commits} repoPath={payload.repoPath} />;
}
