// The open and save commands. They read the document and the current-file record from the
// application state, pick the desktop or browser road, change the record and tell the user what
// happened through notices. Git and cloud features plug in through `setFileFlowIntegrations`.
import { useMemo } from 'react';
import { useAppStore, type AppStore } from '../app';
import { lastSegment, sameSaveTarget, saveTargetOf, type CurrentFile } from '../document';
import { createLogger, fs, isDesktopApp } from '../platform';
import type { ShowToast } from '../ui-kit';
import {
  checkGitRepo,
  handleDesktopOpenFile,
  handleDesktopSaveAs,
  openEncryptedFileDialog,
  readTextOrReason,
  resolvePath,
  writeDesktopFile,
} from './desktopFileHandler';
import {
  handleOpenClick,
  handleOpenTxtClick,
  pickWithInput,
  saveAsFile,
  saveToCurrentFile,
  saveToFile,
  splitRelativePath,
  writeFileToDirectory,
} from './webFileHandler';
import { QVLT_EXTENSION } from './qvltName';

// The decryption code (and its cipher library) loads when an encrypted file is opened.
const loadQvlt = () => import('./qvlt');

export const NEW_FILE_NAME = 'new-file.md';
const log = createLogger('', { always: true });
const appLog = createLogger('App', { always: true });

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

/** What other features plug into the flows; every member is optional. */
export interface FileFlowIntegrations {
  gitManager?: FileFlowGitManager | null;
  refreshGitStatus?(): void | Promise<void>;
  /** New File resets the git status bar to clean. */
  setGitStatus?(status: GitStatusLike): void;
  /** Save while a repository and a file are set (git flows). */
  handleGitSaveAndStage?(): Promise<void>;
  /** Save and Save As while a note is open (note glue). */
  saveCurrentCloudNote?(): Promise<void>;
  /** Connected cloud places; Save As offers the save-location dialog when there are any. */
  getConnectedCloudProviders?(): Promise<unknown[]>;
  openSaveLocationDialog?(): void;
}

/** The application state as the flows use it. */
export type FileFlowStore = Pick<AppStore, 'getState' | 'actions'>;

export interface FileFlowDeps extends FileFlowIntegrations {
  store: FileFlowStore;
}

const integrations: FileFlowIntegrations = {};

/** For the git and cloud features: plugs their handlers into Save, Save As and the opens. */
export function setFileFlowIntegrations(patch: FileFlowIntegrations): void {
  Object.assign(integrations, patch);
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
    if (password) void decryptInto(bytes, password, setContent, toast, onDecrypted);
  });
}

async function decryptInto(bytes: Uint8Array, password: string, setContent: SetText, toast: ShowToast, done?: () => void) {
  try {
    const { decryptDocumentText } = await loadQvlt();
    setContent(decryptDocumentText(bytes, password));
  } catch (err) {
    toast(`Decryption failed: ${messageOf(err)}`, 'error');
    return;
  }
  done?.();
  toast('File decrypted successfully', 'success');
}

const messageOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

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

export function createFileFlows(get: () => FileFlowDeps): FileFlows {
  const file = (): CurrentFile => get().store.getState().file;
  const text = (): string => get().store.getState().text;
  const actions = () => get().store.actions;
  const update = (patch: Partial<CurrentFile>) => actions().updateFile(patch);
  const notify: ShowToast = (message, type) => actions().notify(message, undefined, type);
  const refreshGitStatus = async () => {
    await get().refreshGitStatus?.();
  };

  // Decrypted text is kept in its encrypted file: closing without saving loses nothing. Its
  // relative images are read next to that file, when its path is known.
  const markDecrypted = (encryptedPath: string | null) => {
    update({ decryptedFrom: { ...saveTargetOf(file()), encryptedPath } });
    actions().markSaved();
  };
  const forgetDecrypted = () => {
    if (file().decryptedFrom) update({ decryptedFrom: null });
  };

  const handleNewFile = async () => {
    actions().clearText();
    actions().markSaved('');
    update({ path: null, cloudNote: null, decryptedFrom: null });
    get().setGitStatus?.(CLEAN_GIT_STATUS);
    let created: string | null;
    if (isDesktopApp()) created = await handleDesktopSaveAs('', NEW_FILE_NAME);
    else {
      const saved = await saveAsFile('');
      if (saved) update({ fileHandle: saved.handle });
      created = saved?.name ?? null;
    }
    if (!created) return;
    update({ path: created });
    if (file().isGitRepo) await refreshGitStatus();
    notify('New file created successfully', 'success');
  };

  // The opened file becomes the current file; `notice` is the info toast, if any.
  const fileLoaded =
    (notice: string | null) => (content: string, path: string | null, handle?: FileSystemFileHandle) => {
      forgetDecrypted();
      if (handle) update({ fileHandle: handle });
      actions().setText(content);
      actions().markSaved(content);
      if (!path) return;
      update({ path, cloudNote: null });
      if (notice) notify(notice, 'info');
    };

  // A picked file that cannot be opened leaves the document and the record as they were.
  const openFailed = (path: string, reason: string) => notify(`Failed to open file: ${path} (${reason})`, 'error');

  const handleOpenMarkdown = async () => {
    if (isDesktopApp()) {
      const repoWasActive = file().isGitRepo;
      await handleDesktopOpenFile(fileLoaded(repoWasActive ? null : 'File opened!'), openFailed);
      return;
    }
    await handleOpenClick(
      fileLoaded('File opened! For Git features, use "File → Open Repository"'),
      (repositoryName, handle) => void attachBrowserRepo(repositoryName, handle),
      openFailed,
    );
  };

  const attachBrowserRepo = async (name: string, handle: FileSystemDirectoryHandle | FileSystemFileHandle) => {
    update({ folderHandle: handle, repoPath: name, isGitRepo: true });
    const git = get().gitManager;
    if (git) {
      try {
        if (!git.openRepoFromHandle) throw new Error('This git backend cannot load a folder');
        await git.openRepoFromHandle(handle, `/${name}`);
      } catch (err) {
        appLog.error('Failed to load repository from folder:', err);
        git.setRepoDir(`/${name}`);
        git.setDirHandle?.(handle);
      }
    }
    notify('Git repository detected! Git features are now available.', 'success');
    await refreshGitStatus();
  };

  const handleOpenTxt = () => {
    handleOpenTxtClick((content) => {
      forgetDecrypted();
      actions().setText(content);
    }, openFailed);
  };

  const ask: Ask = (onSubmit) => {
    const { askPassword, text: textOf } = actions();
    askPassword(textOf('menu.decrypt_file_title'), textOf('menu.decrypt_file_prompt'), onSubmit);
  };
  const setText: SetText = (value) => actions().setText(value);
  const toast: ShowToast = notify;

  // The desktop picks the file with the shell's dialog, which gives its path; the browser's file
  // input gives the bytes only.
  const handleOpenEncrypted = () => {
    if (!isDesktopApp()) {
      decryptFile(setText, ask, toast, () => markDecrypted(null));
      return;
    }
    void openEncryptedFileDialog().then((path) => {
      if (path) void decryptFileFromPath(path, setText, ask, toast, () => markDecrypted(path));
    });
  };

  // Save, first match wins. `confirmed` is set once the user agreed to write decrypted text.
  const writeDocument = async () => {
    const d = get();
    const s = file();
    const content = text();
    if (s.cloudNote && d.saveCurrentCloudNote) {
      await d.saveCurrentCloudNote();
      return;
    }
    if (s.isGitRepo && s.path && d.handleGitSaveAndStage) {
      await d.handleGitSaveAndStage();
      return;
    }
    if (s.folderHandle && s.path && s.folderHandle.kind === 'directory') {
      // The whole relative path: "docs/guide.md" stays in "docs", not at the folder's top level.
      const relative = splitRelativePath(s.path).join('/') || s.path;
      let written = false;
      try {
        written = await writeFileToDirectory(s.folderHandle, relative, content);
      } catch (err) {
        log.error('Failed to save via directory handle:', err);
      }
      if (written) {
        actions().markSaved(content);
        notify('File saved successfully!', 'success');
        if (s.isGitRepo && d.gitManager) {
          try {
            await d.gitManager.add(relative);
            notify(`File saved and staged: ${relative}`, 'success');
            await refreshGitStatus();
          } catch (err) {
            log.error('Failed to stage file:', err);
          }
        }
        return;
      }
    }
    if (s.path && isDesktopApp()) {
      const ok = await writeDesktopFile(s.path, content);
      if (ok) actions().markSaved(content);
      notify(ok ? 'File saved successfully!' : 'Failed to save file', ok ? 'success' : 'error');
      return;
    }
    if (s.path && !isDesktopApp() && s.fileHandle) {
      const ok = await saveToCurrentFile(s.fileHandle, content);
      if (ok) actions().markSaved(content);
      notify(ok ? 'File saved successfully!' : 'Failed to save file', ok ? 'success' : 'error');
      return;
    }
    notify('No file is currently open. Use "Save As" to save to a new file.', 'info');
  };

  const hasSaveTarget = (s: CurrentFile) => Boolean(s.cloudNote || s.path);

  const describeTarget = (s: CurrentFile) =>
    s.cloudNote
      ? `the note "${s.cloudNote.title}"`
      : s.isGitRepo && s.repoPath
        ? `"${lastSegment(s.path ?? '')}" in the repository "${s.repoPath}"`
        : `"${s.path}"`;

  // Decrypted text is not written in the clear over the file, note or repository that was open
  // before the decryption without the user saying so.
  const guardDecrypted = (s: CurrentFile, write: () => Promise<void>) => {
    const marker = s.decryptedFrom;
    if (!marker || !hasSaveTarget(s) || !sameSaveTarget(marker, saveTargetOf(s))) return write();
    actions().openConfirm({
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

  const saveDocument = () => guardDecrypted(file(), writeDocument);

  const handleSaveAsLocal = () => {
    const content = text();
    return saveToFile(content, (nameOrPath, handle) => {
      update({ path: nameOrPath, decryptedFrom: null, ...(handle ? { fileHandle: handle } : {}) });
      actions().markSaved(content);
    });
  };

  const handleSaveAs = async () => {
    const d = get();
    if (file().cloudNote && d.saveCurrentCloudNote) {
      const save = d.saveCurrentCloudNote;
      await guardDecrypted(file(), () => save());
      return;
    }
    let providers: unknown[] = [];
    try {
      providers = (await d.getConnectedCloudProviders?.()) ?? [];
    } catch (err) {
      log.error('Failed to check cloud providers', err);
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
        await decryptFileFromPath(path, setText, ask, toast, () => markDecrypted(path));
        return;
      }
      const read = await readTextOrReason(path);
      const d = get();
      if (!('content' in read)) {
        openFailed(path, read.reason);
        return;
      }
      const content = read.content;
      forgetDecrypted();
      actions().setText(content);
      actions().markSaved(content);
      update({ path });
      const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
      const parent = cut >= 0 ? path.slice(0, cut) : '';
      const name = path.slice(cut + 1);
      // A bare name has no folder to test; git would otherwise look at the program's own folder.
      if (parent && (await checkGitRepo(parent))) {
        update({ repoPath: parent, isGitRepo: true });
        d.gitManager?.setRepoDir(parent);
        await refreshGitStatus();
        notify(`Opened file from Git repository: ${name}`, 'success');
      } else {
        notify(`Opened file: ${name}`, 'success');
      }
    } catch (err) {
      notify(`Failed to open file: ${messageOf(err)}`, 'error');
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
 * The flows bound to the application state and the registered integrations; the commands are
 * stable for the life of the store.
 */
export function useFileFlows(): FileFlows {
  const store = useAppStore();
  return useMemo(() => createFileFlows(() => ({ ...integrations, store })), [store]);
}
