// The git state of the page beside the application state: the backend chosen at start, what the
// status bar shows, whether credentials are stored, the one action waiting for an unlock, a
// running clone, and what the clone and file-browser dialogs keep between openings.
import { createStore } from 'zustand/vanilla';
import type { CloneProgress, GitBackend } from './types';

export type GitStatusKind = 'clean' | 'modified' | 'conflict';

export interface GitStatusState {
  branch: string;
  modifiedCount: number;
  status: GitStatusKind;
}

export const CLEAN_STATUS: GitStatusState = { branch: '', modifiedCount: 0, status: 'clean' };

export type PendingAction = () => void | Promise<void>;

export interface GitUiState {
  backend: GitBackend | null;
  status: GitStatusState;
  hasCredentials: boolean;
  /** The clone running now: its last progress and the way to stop it. */
  clone: { progress: CloneProgress; cancel: () => void } | null;
  /** Browser mode: the folder last chosen with Browse in the clone dialog (kept for the page). */
  cloneFolder: { handle: FileSystemDirectoryHandle; name: string } | null;
  /** The file browser's search text and selection, kept across openings. */
  browser: { search: string; selected: string | null };
}

export const createGitStore = (hasCredentials = false) =>
  createStore<GitUiState>(() => ({
    backend: null,
    status: CLEAN_STATUS,
    hasCredentials,
    clone: null,
    cloneFolder: null,
    browser: { search: '', selected: null },
  }));

export type GitStore = ReturnType<typeof createGitStore>;
