// The current-file record: where the text in the editor came from and where a Save writes it.
// One value in the application state; nothing else keeps a copy.

/** A note of a connected cloud place, open in the editor. */
export interface CloudNoteRef {
  noteId: string;
  title: string;
  provider: string;
  providerDisplayName: string;
  providerIcon: string;
  lastSaved: Date;
  hasUnsavedChanges: boolean;
}

/** A folder (or the single file) picked in the browser; writes under it go through its handle. */
export type FolderHandle = FileSystemDirectoryHandle | FileSystemFileHandle;

/** Where a Save would write, as it was when text from elsewhere came over it. */
export interface SaveTarget {
  filePath: string | null;
  note: { title: string } | null;
  dirHandle: FolderHandle | null;
  repoPath: string | null;
  fileHandle: FileSystemFileHandle | null;
}

/**
 * Text in the editor that is not the save target's own, and the target it came over: the decrypted
 * text of an encrypted file, or the text of another file or address (Open TXT, an import that keeps
 * the current file). A Save over that same target asks first.
 */
export type TextSource = SaveTarget &
  (
    | {
        kind: 'decrypted';
        /** Desktop: the encrypted file's path, whose folder holds the text's relative images; else none. */
        encryptedPath: string | null;
      }
    | {
        kind: 'other';
        /** The file or address the text was read from, as the question names it. */
        source: string;
      }
  );

export interface CurrentFile {
  /** Desktop: the absolute path; browser: the picked file's name or its path inside the folder. */
  path: string | null;
  /** Browser: the handle of the picked file, written by Save. */
  fileHandle: FileSystemFileHandle | null;
  /** Browser: the folder (repository) the file belongs to. */
  folderHandle: FolderHandle | null;
  cloudNote: CloudNoteRef | null;
  /** The repository holding the file (desktop path or browser folder name), when there is one. */
  repoPath: string | null;
  /**
   * Desktop: the top of that repository's work tree as the shell named it, when known; the
   * repository is named by it wherever it is shown (git works from `repoPath`, which may lie below).
   */
  repoTop: string | null;
  /**
   * Desktop: the document's own file in that repository, as it was followed there (for a note of a
   * library folder, whose record has no `path`).
   */
  repoFile: string | null;
  isGitRepo: boolean;
  /** Set while the text came from elsewhere than the save target: where from, and the target it came over. */
  textFrom: TextSource | null;
  /** What the file held when this program last read or wrote it; a Save compares it with the disk. */
  diskStamp: DiskStamp | null;
}

/**
 * A file as this program last read or wrote it. `target` names the file (compared part by part:
 * a path, a handle, a folder and a relative path, a note id); the hash is SHA-256 of its content.
 */
export interface DiskStamp {
  target: readonly unknown[];
  size: number;
  /** Milliseconds since the epoch, when the place tells. */
  mtime: number | null;
  /** Which file it was (device and inode), when the place tells: a replaced file has another. */
  fileId?: string | null;
  hash: string;
}

export const NO_FILE: CurrentFile = Object.freeze({
  path: null,
  fileHandle: null,
  folderHandle: null,
  cloudNote: null,
  repoPath: null,
  repoTop: null,
  repoFile: null,
  isGitRepo: false,
  textFrom: null,
  diskStamp: null,
});

/**
 * The kind of document the record holds, which decides who writes it on Save: an open note of a
 * cloud place, a file of a repository, a file under a handle picked in the browser (a folder or
 * the file itself), or a file by its path. Null when there is nowhere to save to.
 */
export type DocumentKind = 'cloud-note' | 'repository-file' | 'browser-handle' | 'local-file';

export function documentKindOf(file: CurrentFile): DocumentKind | null {
  if (file.cloudNote) return 'cloud-note';
  if (!file.path) return null;
  if (file.isGitRepo) return 'repository-file';
  if (file.folderHandle?.kind === 'directory' || file.fileHandle) return 'browser-handle';
  return 'local-file';
}

/** The target a Save of this record writes to. */
export const saveTargetOf = (file: CurrentFile): SaveTarget => ({
  filePath: file.path,
  note: file.cloudNote,
  dirHandle: file.folderHandle,
  repoPath: file.isGitRepo ? file.repoPath : null,
  fileHandle: file.fileHandle,
});

/** The marker of another file's (or address's) text put in the editor over the record's save target. */
export const otherTextOver = (file: CurrentFile, source: string): TextSource => ({ ...saveTargetOf(file), kind: 'other', source });

export const sameSaveTarget = (a: SaveTarget, b: SaveTarget): boolean =>
  a.filePath === b.filePath &&
  a.note === b.note &&
  a.dirHandle === b.dirHandle &&
  a.repoPath === b.repoPath &&
  a.fileHandle === b.fileHandle;

/**
 * The path relative images of the text resolve against: the encrypted file's for decrypted text
 * (none when it is not known), else the current file's.
 */
export const imageBasePath = (file: CurrentFile): string | null =>
  file.textFrom?.kind === 'decrypted' ? file.textFrom.encryptedPath : file.path;

/** How the repository of the record is named to the user: by its top when the shell named it. */
export const repositoryShown = (file: Pick<CurrentFile, 'repoPath' | 'repoTop'>): string | null => file.repoTop ?? file.repoPath;

/** Last segment of a path split at "/" and "\"; the whole path when that segment is empty. */
export const lastSegment = (path: string): string => path.split(/[/\\]/).pop() || path;
