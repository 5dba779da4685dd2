// The open and save commands. They read the document and the current-file record from the
// application state, pick the desktop or browser road, change the record and tell the user what
// happened through notices. Git and cloud features plug in through `setFileFlowIntegrations`.
import { useMemo } from 'react';
import { useAppStore, type AppStore } from '../app';
import { lastSegment, sameSaveTarget, saveTargetOf, type CurrentFile } from '../document';
import { createLogger, fs, isDesktopApp, messageOf } from '../platform';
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
  fileInDirectory,
  pickWithInput,
  saveAsFile,
  saveToCurrentFile,
  saveToFile,
  splitRelativePath,
  textOfFile,
  writeFileToDirectory,
} from './webFileHandler';
// The decryption code (and its cipher library) loads when an encrypted file is opened.
import { QVLT_EXTENSION, loadQvlt } from '../vault';
import { askToSaveFirst } from './unsaved';
import {
  askAndSettle,
  showReloaded,
  folderTarget,
  handleLook,
  handleTarget,
  pathLook,
  pathTarget,
  stampAfter,
  stampOf,
  writeUnlessChanged,
  type Look,
} from './diskStamp';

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
  /**
   * Before another document replaces this one: true when nothing unsaved would be lost, or after
   * the user chose Save (and it saved) or Discard; false after Cancel.
   */
  askToSaveFirst(): Promise<boolean>;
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

  // What the file holds now is remembered, so that a later Save notices a change made elsewhere.
  // The content's stamp holds at once; the file's size and time are added when the look answers.
  const remember = async (target: readonly unknown[], look: Look, content: string) => {
    const first = stampOf(target, null, content);
    update({ diskStamp: first });
    const full = await stampAfter(target, look, content);
    if (file().diskStamp === first) update({ diskStamp: full });
  };
  const rememberPath = (path: string, content: string) => remember(pathTarget(path), pathLook(path), content);
  const rememberHandle = (handle: FileSystemFileHandle, content: string) =>
    remember(handleTarget(handle), handleLook(async () => handle), content);

  const askFirst = () => askToSaveFirst(get().store, { saveDocument, handleSaveAsLocal }, 'open');

  const handleNewFile = async () => {
    if (!(await askFirst())) return;
    actions().clearText();
    actions().markSaved('');
    update({ path: null, cloudNote: null, decryptedFrom: null, diskStamp: null });
    get().setGitStatus?.(CLEAN_GIT_STATUS);
    let created: string | null;
    if (isDesktopApp()) {
      created = await handleDesktopSaveAs('', NEW_FILE_NAME);
      if (created) await rememberPath(created, '');
    } else {
      const saved = await saveAsFile('');
      if (saved) {
        update({ fileHandle: saved.handle });
        await rememberHandle(saved.handle, '');
      }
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
      update({ path, cloudNote: null, diskStamp: null });
      if (notice) notify(notice, 'info');
      if (isDesktopApp()) void rememberPath(path, content);
      else if (handle) void rememberHandle(handle, content);
    };

  // A picked file that cannot be opened leaves the document and the record as they were.
  const openFailed = (path: string, reason: string) => notify(`Failed to open file: ${path} (${reason})`, 'error');

  const handleOpenMarkdown = async () => {
    if (!(await askFirst())) return;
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

  const handleOpenTxt = () =>
    void askFirst().then((goOn) => {
      if (!goOn) return;
      handleOpenTxtClick((content) => {
        forgetDecrypted();
        actions().setText(content);
      }, openFailed);
    });

  const ask: Ask = (onSubmit) => {
    const { askPassword, text: textOf } = actions();
    askPassword(textOf('menu.decrypt_file_title'), textOf('menu.decrypt_file_prompt'), onSubmit);
  };
  const setText: SetText = (value) => actions().setText(value);
  const toast: ShowToast = notify;

  // Asked first when the text is unsaved. The desktop picks the file with the shell's dialog,
  // which gives its path; the browser's file input gives the bytes only.
  const handleOpenEncrypted = () =>
    void askFirst().then(async (goOn) => {
      if (!goOn) return;
      if (!isDesktopApp()) {
        decryptFile(setText, ask, toast, () => markDecrypted(null));
        return;
      }
      const path = await openEncryptedFileDialog();
      if (path) await decryptFileFromPath(path, setText, ask, toast, () => markDecrypted(path));
    });

  // Save, first match wins. Every write to a file first checks that the file still holds what
  // was read or written here (`writeUnlessChanged`).
  const writeDocument = async () => {
    const d = get();
    const s = file();
    if (s.cloudNote && d.saveCurrentCloudNote) {
      await d.saveCurrentCloudNote();
      return;
    }
    if (s.isGitRepo && s.path && d.handleGitSaveAndStage) {
      await d.handleGitSaveAndStage();
      return;
    }
    const folder = s.folderHandle;
    if (folder && s.path && folder.kind === 'directory') {
      // The whole relative path: "docs/guide.md" stays in "docs", not at the folder's top level.
      const relative = splitRelativePath(s.path).join('/') || s.path;
      const look = handleLook(() => fileInDirectory(folder, relative));
      await writeUnlessChanged(get().store, {
        name: relative,
        target: folderTarget(folder, relative),
        look,
        reload: async () => {
          const read = await readTextOrReasonOf(() => fileInDirectory(folder, relative));
          if ('reason' in read) openFailed(relative, read.reason);
          else await reloaded(read.content, folderTarget(folder, relative), look);
        },
        write: async () => {
          const content = text();
          let written = false;
          try {
            written = await writeFileToDirectory(folder, relative, content);
          } catch (err) {
            log.error('Failed to save via directory handle:', err);
          }
          if (!written) {
            await writeSingleFile(s);
            return null;
          }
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
          return stampAfter(folderTarget(folder, relative), look, content);
        },
      });
      return;
    }
    await writeSingleFile(s);
  };

  const reloaded = (content: string, target: readonly unknown[], look: Look) =>
    showReloaded(get().store, target, look, content);

  const readTextOrReasonOf = async (
    open: () => Promise<FileSystemFileHandle>,
  ): Promise<{ content: string } | { reason: string }> => {
    try {
      return { content: await textOfFile(await (await open()).getFile()) };
    } catch (err) {
      log.error('Failed to read file:', err);
      return { reason: messageOf(err) };
    }
  };

  // One guarded save of a single file: ask when the disk changed, otherwise write and remember.
  const guardedSave = (
    name: string,
    path: string,
    target: Parameters<typeof stampAfter>[0],
    look: Parameters<typeof stampAfter>[1],
    readBack: () => ReturnType<typeof readTextOrReason>,
    writeOut: (content: string) => Promise<boolean>,
  ) =>
    writeUnlessChanged(get().store, {
      name,
      target,
      look,
      reload: async () => {
        const read = await readBack();
        if ('reason' in read) openFailed(path, read.reason);
        else await reloaded(read.content, target, look);
      },
      write: async () => {
        const content = text();
        const ok = await writeOut(content);
        if (ok) actions().markSaved(content);
        notify(ok ? 'File saved successfully!' : 'Failed to save file', ok ? 'success' : 'error');
        return ok ? stampAfter(target, look, content) : null;
      },
    });

  // Save steps 4 to 6: the desktop path, or the browser's file handle, or nowhere.
  const writeSingleFile = async (s: CurrentFile) => {
    const path = s.path;
    if (path && isDesktopApp()) {
      await guardedSave(lastSegment(path), path, pathTarget(path), pathLook(path), () => readTextOrReason(path), (c) => writeDesktopFile(path, c));
      return;
    }
    const handle = s.fileHandle;
    if (path && !isDesktopApp() && handle) {
      const open = async () => handle;
      await guardedSave(path, path, handleTarget(handle), handleLook(open), () => readTextOrReasonOf(open), (c) => saveToCurrentFile(handle, c));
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
    // Settles once the user has answered (and the write, if any, is done).
    return askAndSettle(get().store, {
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
  };

  const saveDocument = () => guardDecrypted(file(), writeDocument);

  const handleSaveAsLocal = async () => {
    const content = text();
    let saved: Promise<void> = Promise.resolve();
    await saveToFile(content, (nameOrPath, handle) => {
      update({ path: nameOrPath, decryptedFrom: null, diskStamp: null, ...(handle ? { fileHandle: handle } : {}) });
      actions().markSaved(content);
      if (handle) saved = rememberHandle(handle, content);
      else if (isDesktopApp()) saved = rememberPath(nameOrPath, content);
    });
    await saved;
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
        if (await askFirst()) await decryptFileFromPath(path, setText, ask, toast, () => markDecrypted(path));
        return;
      }
      const read = await readTextOrReason(path);
      const d = get();
      if (!('content' in read)) {
        openFailed(path, read.reason);
        return;
      }
      // A file that cannot be opened replaces nothing; one that can asks before unsaved text goes.
      if (!(await askFirst())) return;
      const content = read.content;
      forgetDecrypted();
      actions().setText(content);
      actions().markSaved(content);
      update({ path, diskStamp: null });
      if (isDesktopApp()) await rememberPath(path, content);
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
    askToSaveFirst: askFirst,
  };
}

/** The flows of a store with the registered integrations (for code outside a component). */
export const fileFlowsFor = (store: FileFlowStore): FileFlows => createFileFlows(() => ({ ...integrations, store }));

/**
 * The flows bound to the application state and the registered integrations; the commands are
 * stable for the life of the store.
 */
export function useFileFlows(): FileFlows {
  const store = useAppStore();
  return useMemo(() => fileFlowsFor(store), [store]);
}
