// The open and save commands of the root component. The root keeps the state and hands it in;
// the commands pick the desktop or browser road, change the current-file record and tell the user
// what happened through toasts.
import { useMemo, useRef } from 'react';
import { fs, isDesktopApp } from '../platform';
import type { ConfirmRequest } from '../ui-kit';
import type { ShowToast } from '../ui-kit';
import {
  checkGitRepo,
  handleDesktopOpenFile,
  handleDesktopSaveAs,
  readFileContent,
  resolvePath,
  writeDesktopFile,
} from './desktopFileHandler';
import {
  getCurrentFileHandle,
  handleOpenClick,
  handleOpenTxtClick,
  pickWithInput,
  saveAsFile,
  saveToCurrentFile,
  saveToFile,
  splitRelativePath,
  writeFileToDirectory,
} from './webFileHandler';
import { decryptDocumentText, QVLT_EXTENSION } from './qvlt';

export const NEW_FILE_NAME = 'new-file.md';

export interface GitStatusLike {
  branch: string;
  modifiedCount: number;
  status: string;
}
export const CLEAN_GIT_STATUS: GitStatusLike = { branch: '', modifiedCount: 0, status: 'clean' };

/** What the flows use of the git backend (browser-only members are optional). */
export interface FileFlowGitManager {
  add(path: string): Promise<unknown>;
  setRepoDir(dir: string): void;
  setDirHandle?(handle: FileSystemDirectoryHandle | FileSystemFileHandle): void;
  openRepoFromHandle?(handle: FileSystemDirectoryHandle | FileSystemFileHandle, dir: string): Promise<unknown>;
}

/** The current-file record as the root holds it at this render. */
export interface FileFlowState {
  editorContent: string;
  currentFilePath: string | null;
  currentCloudNote: { title: string } | null;
  currentDirHandle: FileSystemDirectoryHandle | FileSystemFileHandle | null;
  currentRepoPath: string | null;
  isGitRepo: boolean;
}

export interface FileFlowDeps {
  state: FileFlowState;
  setEditorContent(text: string): void;
  /** Clears the text and the undo history (the editor's `handleClear`). */
  handleClear(): void;
  setCurrentFilePath(path: string | null): void;
  setCurrentCloudNote(note: null): void;
  setCurrentDirHandle(handle: FileSystemDirectoryHandle | FileSystemFileHandle | null): void;
  setCurrentRepoPath(path: string | null): void;
  setIsGitRepo(on: boolean): void;
  setGitStatus(status: GitStatusLike): void;
  gitManager: FileFlowGitManager | null;
  refreshGitStatus(): void | Promise<void>;
  showToast: ShowToast;
  /** Opens the password question ("Decrypt File") and later calls back with the typed value. */
  askDecryptPassword(onSubmit: (password: string) => void): void;
  openConfirm(request: Omit<ConfirmRequest, 'open'>): void;
  /** Save while a repository and a file are set (git flows). */
  handleGitSaveAndStage?(): Promise<void>;
  /** Save and Save As while a note is open (note glue). */
  saveCurrentCloudNote?(): Promise<void>;
  /** Connected cloud places; Save As offers the save-location dialog when there are any. */
  getConnectedCloudProviders?(): Promise<unknown[]>;
  openSaveLocationDialog?(): void;
}

type Ask = (onSubmit: (password: string) => void) => void;
type SetText = (text: string) => void;

/** Opens one ".qvlt" file through a file input, asks for its password and decrypts it. */
export function decryptFile(setContent: SetText, ask: Ask, toast: ShowToast, onDecrypted?: () => void): void {
  pickWithInput(QVLT_EXTENSION, (file) => {
    ask((password) => {
      if (!password) return;
      void file
        .arrayBuffer()
        .then((buf) => decryptInto(new Uint8Array(buf), password, setContent, toast, onDecrypted))
        .catch((err) => toast(`Decryption failed: ${messageOf(err)}`, 'error'));
    });
  });
}

/** Reads an encrypted file by path (desktop), asks for its password and decrypts it. */
export async function decryptFileFromPath(
  path: string,
  setContent: SetText,
  ask: Ask,
  toast: ShowToast,
  onDecrypted?: () => void,
): Promise<void> {
  if (!isDesktopApp()) {
    toast('Direct file opening is only supported in the desktop app', 'error');
    return;
  }
  let bytes: Uint8Array;
  try {
    bytes = await fs.readFile(path);
  } catch (err) {
    toast(`Failed to read file: ${messageOf(err)}`, 'error');
    return;
  }
  ask((password) => {
    if (password) decryptInto(bytes, password, setContent, toast, onDecrypted);
  });
}

function decryptInto(bytes: Uint8Array, password: string, setContent: SetText, toast: ShowToast, done?: () => void) {
  try {
    setContent(decryptDocumentText(bytes, password));
  } catch (err) {
    toast(`Decryption failed: ${messageOf(err)}`, 'error');
    return;
  }
  done?.();
  toast('File decrypted successfully', 'success');
}

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** Last segment of a path split at "/" and "\"; the whole path when that segment is empty. */
export const lastSegment = (path: string) => path.split(/[/\\]/).pop() || path;

/** Where a Save would write: the target of the record, compared after a decryption. */
interface SaveTarget {
  filePath: string | null;
  note: FileFlowState['currentCloudNote'];
  dirHandle: FileFlowState['currentDirHandle'];
  repoPath: string | null;
  fileHandle: FileSystemFileHandle | null;
}

const targetOf = (s: FileFlowState): SaveTarget => ({
  filePath: s.currentFilePath,
  note: s.currentCloudNote,
  dirHandle: s.currentDirHandle,
  repoPath: s.isGitRepo ? s.currentRepoPath : null,
  fileHandle: getCurrentFileHandle(),
});

const sameTarget = (a: SaveTarget, b: SaveTarget) =>
  a.filePath === b.filePath &&
  a.note === b.note &&
  a.dirHandle === b.dirHandle &&
  a.repoPath === b.repoPath &&
  a.fileHandle === b.fileHandle;

/** Set after a decryption: the record the decrypted text would be saved over. */
export type DecryptedMarker = { current: SaveTarget | null };

export interface FileFlows {
  handleNewFile(): Promise<void>;
  handleOpenMarkdown(): Promise<void>;
  handleOpenTxt(): void;
  handleOpenEncrypted(): void;
  saveDocument(): Promise<void>;
  handleSaveAs(): Promise<void>;
  /** Save As into a local file (the save-location dialog's "Local Filesystem" tile). */
  handleSaveAsLocal(): Promise<void>;
  /** Opens a path handed over by the desktop shell; the root holds it back while translations load. */
  openFileFromPath(path: string): Promise<void>;
}

export function createFileFlows(get: () => FileFlowDeps, decrypted: DecryptedMarker = { current: null }): FileFlows {
  const markDecrypted = () => {
    decrypted.current = targetOf(get().state);
  };
  const forgetDecrypted = () => {
    decrypted.current = null;
  };

  const handleNewFile = async () => {
    const d = get();
    forgetDecrypted();
    d.handleClear();
    d.setCurrentFilePath(null);
    d.setCurrentCloudNote(null);
    d.setGitStatus(CLEAN_GIT_STATUS);
    const created = isDesktopApp() ? await handleDesktopSaveAs('', NEW_FILE_NAME) : await saveAsFile('');
    if (!created) return;
    const now = get();
    now.setCurrentFilePath(created);
    if (now.state.isGitRepo) await now.refreshGitStatus();
    now.showToast('New file created successfully', 'success');
  };

  // The opened file becomes the current file; `notice` is the info toast, if any.
  const fileLoaded = (notice: string | null) => (content: string, path: string | null) => {
    const now = get();
    forgetDecrypted();
    now.setEditorContent(content);
    if (!path) return;
    now.setCurrentFilePath(path);
    now.setCurrentCloudNote(null);
    if (notice) now.showToast(notice, 'info');
  };

  const handleOpenMarkdown = async () => {
    if (isDesktopApp()) {
      const repoWasActive = get().state.isGitRepo;
      await handleDesktopOpenFile(fileLoaded(repoWasActive ? null : 'File opened!'));
      return;
    }
    await handleOpenClick(
      fileLoaded('File opened! For Git features, use "File → Open Repository"'),
      (repositoryName, handle) => void attachBrowserRepo(repositoryName, handle),
    );
  };

  const attachBrowserRepo = async (name: string, handle: FileSystemDirectoryHandle | FileSystemFileHandle) => {
    const d = get();
    d.setCurrentDirHandle(handle);
    d.setCurrentRepoPath(name);
    d.setIsGitRepo(true);
    const git = d.gitManager;
    if (git) {
      try {
        if (!git.openRepoFromHandle) throw new Error('This git backend cannot load a folder');
        await git.openRepoFromHandle(handle, `/${name}`);
      } catch (err) {
        console.error('[App] Failed to load repository from folder:', err);
        git.setRepoDir(`/${name}`);
        git.setDirHandle?.(handle);
      }
    }
    d.showToast('Git repository detected! Git features are now available.', 'success');
    await get().refreshGitStatus();
  };

  const handleOpenTxt = () => {
    handleOpenTxtClick((content) => {
      forgetDecrypted();
      get().setEditorContent(content);
    });
  };

  const ask: Ask = (onSubmit) => get().askDecryptPassword(onSubmit);
  const setText: SetText = (text) => get().setEditorContent(text);
  const toast: ShowToast = (message, type) => get().showToast(message, type);

  const handleOpenEncrypted = () => decryptFile(setText, ask, toast, markDecrypted);

  // Save, first match wins. `confirmed` is set once the user agreed to write decrypted text.
  const writeDocument = async () => {
    const d = get();
    const s = d.state;
    if (s.currentCloudNote && d.saveCurrentCloudNote) {
      await d.saveCurrentCloudNote();
      return;
    }
    if (s.isGitRepo && s.currentFilePath && d.handleGitSaveAndStage) {
      await d.handleGitSaveAndStage();
      return;
    }
    if (s.currentDirHandle && s.currentFilePath && s.currentDirHandle.kind === 'directory') {
      // The whole relative path: "docs/guide.md" stays in "docs", not at the folder's top level.
      const relative = splitRelativePath(s.currentFilePath).join('/') || s.currentFilePath;
      let written = false;
      try {
        written = await writeFileToDirectory(s.currentDirHandle, relative, s.editorContent);
      } catch (err) {
        console.error('Failed to save via directory handle:', err);
      }
      if (written) {
        d.showToast('File saved successfully!', 'success');
        if (s.isGitRepo && d.gitManager) {
          try {
            await d.gitManager.add(relative);
            d.showToast(`File saved and staged: ${relative}`, 'success');
            await d.refreshGitStatus();
          } catch (err) {
            console.error('Failed to stage file:', err);
          }
        }
        return;
      }
    }
    if (s.currentFilePath && isDesktopApp()) {
      const ok = await writeDesktopFile(s.currentFilePath, s.editorContent);
      d.showToast(ok ? 'File saved successfully!' : 'Failed to save file', ok ? 'success' : 'error');
      return;
    }
    if (s.currentFilePath && !isDesktopApp() && getCurrentFileHandle()) {
      const ok = await saveToCurrentFile(s.editorContent);
      d.showToast(ok ? 'File saved successfully!' : 'Failed to save file', ok ? 'success' : 'error');
      return;
    }
    d.showToast('No file is currently open. Use "Save As" to save to a new file.', 'info');
  };

  const hasSaveTarget = (s: FileFlowState) => Boolean(s.currentCloudNote || s.currentFilePath);

  const describeTarget = (s: FileFlowState) =>
    s.currentCloudNote
      ? `the note "${s.currentCloudNote.title}"`
      : s.isGitRepo && s.currentRepoPath
        ? `"${lastSegment(s.currentFilePath ?? '')}" in the repository "${s.currentRepoPath}"`
        : `"${s.currentFilePath}"`;

  // Decrypted text is not written in the clear over the file, note or repository that was open
  // before the decryption without the user saying so.
  const guardDecrypted = (s: FileFlowState, write: () => Promise<void>) => {
    const marker = decrypted.current;
    if (!marker || !hasSaveTarget(s) || !sameTarget(marker, targetOf(s))) return write();
    get().openConfirm({
      title: 'Save decrypted text without encryption?',
      message:
        `This text was decrypted from an encrypted file. Saving writes it unencrypted to ${describeTarget(s)}.\n` +
        'Use "Save As" or an encrypted export to keep it elsewhere.',
      confirmLabel: 'Save unencrypted',
      cancelLabel: 'Cancel',
      onConfirm: async () => {
        forgetDecrypted();
        await write();
      },
    });
    return Promise.resolve();
  };

  const saveDocument = () => guardDecrypted(get().state, writeDocument);

  const handleSaveAsLocal = () =>
    saveToFile(get().state.editorContent, (nameOrPath) => {
      forgetDecrypted();
      get().setCurrentFilePath(nameOrPath);
    });

  const handleSaveAs = async () => {
    const d = get();
    if (d.state.currentCloudNote && d.saveCurrentCloudNote) {
      const save = d.saveCurrentCloudNote;
      await guardDecrypted(d.state, () => save());
      return;
    }
    let providers: unknown[] = [];
    try {
      providers = (await d.getConnectedCloudProviders?.()) ?? [];
    } catch (err) {
      console.error('Failed to check cloud providers', err);
    }
    if (providers.length > 0 && d.openSaveLocationDialog) {
      d.openSaveLocationDialog();
      return;
    }
    await handleSaveAsLocal();
  };

  const openFileFromPath = async (rawPath: string) => {
    try {
      const path = isDesktopApp() ? resolvePath(rawPath) : rawPath;
      if (path.toLowerCase().endsWith(QVLT_EXTENSION)) {
        await decryptFileFromPath(path, setText, ask, toast, markDecrypted);
        return;
      }
      const content = await readFileContent(path);
      const d = get();
      if (content === null) {
        d.showToast(`Failed to open file: ${path}`, 'error');
        return;
      }
      forgetDecrypted();
      d.setEditorContent(content);
      d.setCurrentFilePath(path);
      const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
      const parent = cut >= 0 ? path.slice(0, cut) : '';
      const name = path.slice(cut + 1);
      // A bare name has no folder to test; git would otherwise look at the program's own folder.
      if (parent && (await checkGitRepo(parent))) {
        d.setCurrentRepoPath(parent);
        d.setIsGitRepo(true);
        d.gitManager?.setRepoDir(parent);
        await get().refreshGitStatus();
        d.showToast(`Opened file from Git repository: ${name}`, 'success');
      } else {
        d.showToast(`Opened file: ${name}`, 'success');
      }
    } catch (err) {
      get().showToast(`Failed to open file: ${messageOf(err)}`, 'error');
    }
  };

  return {
    handleNewFile,
    handleOpenMarkdown,
    handleOpenTxt,
    handleOpenEncrypted,
    saveDocument,
    handleSaveAs,
    handleSaveAsLocal,
    openFileFromPath,
  };
}

/**
 * The flows bound to the root's state: the returned commands are stable for the life of the
 * component and always read the newest state handed in.
 */
export function useFileFlows(deps: FileFlowDeps): FileFlows {
  const latest = useRef(deps);
  latest.current = deps;
  const decrypted = useRef<SaveTarget | null>(null);
  return useMemo(() => createFileFlows(() => latest.current, decrypted), []);
}
