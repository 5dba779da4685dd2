// The git state of the page beside the application state: the backend chosen at start, what the
// status bar shows, whether credentials are stored, the one action waiting for an unlock, a
// running clone, and what the clone and file-browser dialogs keep between openings.
import { createStore } from 'zustand/vanilla';
import type { CloneProgress, GitBackend } from './types';

/** 'unknown': not read yet; 'untrusted': git runs nothing in the repository until the user trusts it. */
export type GitStatusKind = 'clean' | 'modified' | 'conflict' | 'unknown' | 'untrusted';

export interface GitStatusState {
  branch: string;
  modifiedCount: number;
  status: GitStatusKind;
}

export const CLEAN_STATUS: GitStatusState = { branch: '', modifiedCount: 0, status: 'clean' };
/** Before the status is read: no branch is guessed. */
export const UNKNOWN_STATUS: GitStatusState = { branch: '', modifiedCount: 0, status: 'unknown' };
export const UNTRUSTED_STATUS: GitStatusState = { branch: '', modifiedCount: 0, status: 'untrusted' };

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
    status: UNKNOWN_STATUS,
    hasCredentials,
    clone: null,
    cloneFolder: null,
    browser: { search: '', selected: null },
  }));

export type GitStore = ReturnType<typeof createGitStore>;
