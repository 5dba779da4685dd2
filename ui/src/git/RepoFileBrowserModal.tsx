// The list of a repository's Markdown files: search, select, open.
import type { DialogProps } from '../app';
import { ModalFrame } from '../ui-kit';
import { useGitRuntime, useGitState } from './runtime';
import './git.css';

export interface RepoFileBrowserModalProps {
  open: boolean;
  onClose(): void;
  onSelectFile(path: string): void;
  files: string[];
  repoPath: string;
  search: string;
  selected: string | null;
  onSearch(text: string): void;
  onSelect(path: string | null): void;
}

export function RepoFileBrowserModal(p: RepoFileBrowserModalProps) {
  if (!p.open) return null;
  const needle = p.search.toLowerCase();
  const shown = p.files.filter((f) => f.toLowerCase().includes(needle));
  return (
    <ModalFrame className="file-browser-modal" onClose={p.onClose} closeOnOverlay={false}>
      <h2>Browse Repository Files</h2>
      <p className="git-modal-subtitle">Repository: {p.repoPath}</p>
      <input type="text" className="git-search" placeholder="Search files..." value={p.search}
        onChange={(e) => p.onSearch(e.target.value)} />
      <ul className="git-file-list">
        {shown.length === 0 ? (
          <li className="git-empty">{p.search ? 'No files match your search' : 'No markdown files found in repository'}</li>
        ) : (
          shown.map((f) => (
            <li key={f} className={p.selected === f ? 'selected' : undefined}
              onClick={() => p.onSelect(f)} onDoubleClick={() => p.onSelectFile(f)}>
              📄 {f}
            </li>
          ))
        )}
      </ul>
      <div className="git-count">{shown.length} {shown.length === 1 ? 'file' : 'files'} found</div>
      <div className="modal-actions">
        <button type="button" className="modal-button cancel" onClick={p.onClose}>Close</button>
        <button type="button" className="modal-button primary" disabled={!p.selected}
          onClick={() => p.selected && p.onSelectFile(p.selected)}>
          Open File
        </button>
      </div>
    </ModalFrame>
  );
}

export default function RepoFilesDialog({ payload, close }: DialogProps<'git-files'>) {
  const { flows, git } = useGitRuntime();
  const { search, selected } = useGitState((s) => s.browser);
  return (
    <RepoFileBrowserModal open onClose={close} onSelectFile={(f) => void flows.selectRepoFile(f)}
      files={payload.files} repoPath={payload.repoPath} search={search} selected={selected}
      onSearch={(text) => git.setState((s) => ({ browser: { ...s.browser, search: text } }))}
      onSelect={(path) => git.setState((s) => ({ browser: { ...s.browser, selected: path } }))} />
  );
}
