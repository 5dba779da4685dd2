// The records and the contract that both git backends offer.
import { TextError } from '../i18n/textError';

export interface GitStatus {
  modified: string[];
  staged: string[];
  untracked: string[];
}

export interface GitCommitInfo {
  oid: string;
  message: string;
  /** timestamp: author time in seconds since 1970-01-01 UTC. */
  author: { name: string; email: string; timestamp: number };
}

export interface GitCloneOptions {
  depth?: number;
  ref?: string;
  singleBranch?: boolean;
  /** The interface language's code: the desktop's question before the clone speaks it. */
  language?: string;
}

export interface GitCredentials {
  username: string;
  /** A personal access token or app password, sent as the HTTP password. */
  token: string;
  /** The remote the credentials belong to; they are offered to its origin only. */
  remoteUrl?: string;
}

/** A step of a clone: the phase as git names it and, when known, the percent done. */
export interface CloneProgress {
  phase: string;
  percent?: number;
}

/** What a running clone can report and be asked. */
export interface CloneControl {
  onProgress?(progress: CloneProgress): void;
  /** Aborting ends the clone with a CloneCancelledError and removes what it wrote. */
  signal?: AbortSignal;
}

export interface GitBackend {
  readonly kind: 'desktop' | 'browser';
  /** Null: no repository folder (nothing to act on). */
  setRepoDir(dir: string | null): void;
  getRepoDir(): string | null;
  clone(url: string, targetDir: string, options?: GitCloneOptions, control?: CloneControl): Promise<void>;
  getRepoFiles(extensions?: string[]): Promise<string[]>;
  readFile(path: string): Promise<string>;
  writeFile(path: string, content: string): Promise<void>;
  add(path: string): Promise<void>;
  commit(message: string, author?: CommitIdentity): Promise<string>;
  push(): Promise<void>;
  pull(): Promise<void>;
  fetch(): Promise<void>;
  status(): Promise<GitStatus>;
  getCurrentBranch(): Promise<string>;
  log(count?: number): Promise<GitCommitInfo[]>;
  /** The address of the remote "origin", or null (no repository, no such remote). */
  getRemoteUrl(): Promise<string | null>;
  /** True when the repository has a remote to push to. */
  hasRemote(): Promise<boolean>;
  setCredentials(credentials: GitCredentials): void;
  clearCredentials(): void;
  loadStoredCredentials(remoteUrl?: string): Promise<boolean>;
  /**
   * Desktop: asks the user whether git may run in the repository, in the interface language of
   * the code `language`; true once it may.
   */
  trustRepository?(language?: string): Promise<boolean>;
  /**
   * The author name and e-mail git's settings give commits in the repository (empty where a
   * setting is missing); null when git could not be asked.
   */
  knownIdentity?(): Promise<CommitIdentity | null>;
  setDirHandle?(handle: FileSystemDirectoryHandle): void;
  openRepoFromHandle?(handle: FileSystemDirectoryHandle, dir: string): Promise<void>;
}

/** The name and e-mail a commit carries. */
export interface CommitIdentity {
  name: string;
  email: string;
}

/** The English of the text "safeguards.commit_identity_missing" (the error's message, for reports). */
export const IDENTITY_MISSING =
  'Git does not know who you are — set user.name and user.email in git, or enter the name and e-mail this commit should carry.';

/** A commit git refused because it does not know who the author is. */
export class GitIdentityMissingError extends Error {
  constructor() {
    super(IDENTITY_MISSING);
    this.name = 'GitIdentityMissingError';
  }
}

/** What git prints when neither the repository nor the user's settings name the author. */
export const isIdentityFailure = (text: string) =>
  /(author|committer) identity unknown|please tell me who you are|unable to auto-detect email address|empty ident name/i.test(text);


/**
 * What the answer of the trust or the clone question says when it is neither yes nor no, as a
 * text key with its values: the folder changed while the question was up, a repository was
 * refused a moment ago, or another question is open. Null for any other failure.
 */
export function trustAnswerNotice(text: string): { key: string; params?: Record<string, number> } | null {
  if (/the folder changed while the trust question was shown/.test(text)) return { key: 'safeguards.trust_folder_changed' };
  const paused = /can be asked about again in (\d+) seconds/.exec(text);
  if (paused) return { key: 'safeguards.trust_asked_again_in', params: { seconds: Number(paused[1]) } };
  const clonePaused = /the clone can be asked for again in (\d+) seconds/.exec(text);
  if (clonePaused) return { key: 'safeguards.clone_asked_again_in', params: { seconds: Number(clonePaused[1]) } };
  if (/another repository's trust question is open/.test(text)) return { key: 'safeguards.trust_question_open' };
  if (/another question is open: answer it first/.test(text)) return { key: 'safeguards.question_open' };
  return null;
}

/** The shell's answer to a clone the user said no to in its question. */
export const isCloneRefusedByUser = (text: string) => /the clone was cancelled: nothing was fetched/.test(text);

/**
 * The shell's refusal of the folder a clone would make, when the cause is that the folder was typed
 * (a relative name; a path outside the folders opened, or one that is not there): a folder chosen
 * with Browse is one the clone may use. `target`: the folder as the clone names it.
 */
export function isTypedFolderRefusal(text: string, target: string): boolean {
  if (/git call refused: clone needs an absolute target folder/.test(text)) return true;
  const named = [`forbidden path: "${target}": outside the files and folders opened`, `the folder ${target} cannot be made: No such file or directory`];
  return named.some((said) => text.includes(said));
}

/** A clone refused for its typed folder: said in the interface language, with the way that works. */
export class CloneFolderError extends TextError {
  constructor(folder: string) {
    super('safeguards.clone_folder_browse', { folder });
    this.name = 'CloneFolderError';
  }
}

export class CloneCancelledError extends Error {
  constructor() {
    super('Clone cancelled');
    this.name = 'CloneCancelledError';
  }
}
