// The open and save commands. They read the document and the current-file record from the
// application state, pick the desktop or browser road, change the record and tell the user what
// happened through notices. Other features take part through what they register: a saver for
// each kind of document they write, and the integrations declared below.
import { useMemo } from 'react';
import { loadIntegration, loadSaver, useAppStore, type AppStore, type Integrations, type Saver } from '../app';
import {
  documentKindOf,
  lastSegment,
  otherTextOver,
  repositoryShown,
  sameSaveTarget,
  saveTargetOf,
  type CurrentFile,
  type DocumentKind,
  type FolderHandle,
} from '../document';
import { fs, isDesktopApp, messageOf } from '../platform';
import type { ShowToast } from '../ui-kit';
import {
  TEXT_FILTER,
  repositoryTopOf,
  handleDesktopOpenFile,
  desktopSaveAs,
  openEncryptedFileDialog,
  readTextOrReason,
  resolvePath,
} from './desktopFileHandler';
import fileSaver, { openFailed as openFailedIn } from './fileSaver';
import { handleOpenClick, handleOpenTxtClick, pickWithInput, saveAsFile, saveToFile } from './webFileHandler';
// The decryption code (and its cipher library) loads when an encrypted file is opened.
import { QVLT_EXTENSION, loadQvlt } from '../vault';
import { askToSaveFirst } from './unsaved';
import { writeFailedFor } from './writeFailure';
import { askAndSettle, handleLook, handleTarget, pathLook, pathTarget, stampAfter, stampOf, type Look } from './diskStamp';

export const NEW_FILE_NAME = 'new-file.md';

declare module '../app/plugins' {
  interface Integrations {
    /**
     * The file just opened lies in a repository (a desktop folder, or a folder picked in the
     * browser with its handle): the repository tools point at it.
     */
    'repository-opened': (store: AppStore, repository: { dir: string; handle?: FolderHandle }) => Promise<void>;
    /** The repository status shown for the document: recomputed, or back to clean for a new document. */
    'repository-status': (store: AppStore, change: 'refresh' | 'reset') => Promise<void>;
    /** The document lies in no repository: the repository tools point at none. */
    'repository-closed': (store: AppStore) => Promise<void>;
    /** Save As may offer places other than a file; true when it took the Save As over. */
    'save-as-elsewhere': (store: AppStore) => Promise<boolean>;
  }
}

/** The application state as the flows use it. */
export type FileFlowStore = AppStore;

/** Where the flows find savers and integrations: the app's registries, or a test's own. */
export interface FileFlowPlugins {
  saver(kind: DocumentKind): Promise<Saver | undefined>;
  integration<N extends keyof Integrations>(name: N): Promise<Integrations[N] | undefined>;
}

const registered: FileFlowPlugins = { saver: loadSaver, integration: loadIntegration };

export interface FileFlowDeps {
  store: FileFlowStore;
  plugins?: FileFlowPlugins;
}

/** The folder part of a path, up to its last "/" or "\\"; empty when it has none. */
const parentFolder = (path: string): string => path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'), 0));

/**
 * Every document that becomes current takes its repository with it: the repository holding the
 * document's folder becomes the active one, and a document in none (or with no folder on this
 * machine, such as a note of a cloud place) leaves none active, so the status bar and the git
 * tiles never speak of another document's repository. Answers whether one is active now.
 */
export async function followDocumentRepository(store: AppStore, path: string | null, plugins: FileFlowPlugins = registered): Promise<boolean> {
  // A bare name has no folder to test; git would otherwise look at the program's own folder.
  const parent = path ? parentFolder(path) : '';
  const top = parent ? await repositoryTopOf(parent) : null;
  if (top) {
    store.actions.updateFile({ repoPath: parent, repoTop: top, repoFile: path, isGitRepo: true });
    await (await plugins.integration('repository-opened'))?.(store, { dir: parent });
    await (await plugins.integration('repository-status'))?.(store, 'refresh');
    return true;
  }
  const { isGitRepo, repoPath } = store.getState().file;
  if (isGitRepo || repoPath) {
    store.actions.updateFile({ repoPath: null, repoTop: null, repoFile: null, isGitRepo: false });
    await (await plugins.integration('repository-closed'))?.(store);
  }
  return false;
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
  /**
   * Save As into a local file (the save-location dialog's "Local Filesystem" tile); `suggested`:
   * the path the dialog proposes (its folder and name), else the default name.
   */
  handleSaveAsLocal(suggested?: string): Promise<void>;
  /** Opens a path handed over by the desktop shell; the root holds it back while translations load. */
  /** `started`: a read of the file begun before (at start), taken instead of reading it again. */
  openFileFromPath(path: string, started?: Promise<string> | null): Promise<void>;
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
  const plugins = () => get().plugins ?? registered;
  const repositoryStatus = async (change: 'refresh' | 'reset') => {
    await (await plugins().integration('repository-status'))?.(get().store, change);
  };
  const repositoryOpened = async (dir: string, handle: FolderHandle) => {
    await (await plugins().integration('repository-opened'))?.(get().store, { dir, handle });
  };
  const followDocument = (path: string | null) => followDocumentRepository(get().store, path, plugins());

  // Decrypted text is kept in its encrypted file: closing without saving loses nothing. Its
  // relative images are read next to that file, when its path is known.
  const markDecrypted = (encryptedPath: string | null) => {
    update({ textFrom: { ...saveTargetOf(file()), kind: 'decrypted', encryptedPath } });
    actions().markSaved();
  };
  // The text in the editor is the save target's own again (or the target is another one).
  const forgetTextFrom = () => {
    if (file().textFrom) update({ textFrom: null });
  };

  // What the file holds now is remembered, so that a later Save notices a change made elsewhere.
  // The content's stamp holds at once; the file's size and time are added when the look answers
  // (`written`: the file as the write that just wrote it named it, in place of the look).
  const remember = async (target: readonly unknown[], look: Look, content: string, written?: fs.ExpectedFile | null) => {
    const first = stampOf(target, null, content);
    update({ diskStamp: first });
    const full = await stampAfter(target, look, content, written);
    if (file().diskStamp === first) update({ diskStamp: full });
  };
  const rememberPath = (path: string, content: string, written?: fs.ExpectedFile | null) =>
    remember(pathTarget(path), pathLook(path), content, written);
  const rememberHandle = (handle: FileSystemFileHandle, content: string) =>
    remember(handleTarget(handle), handleLook(async () => handle), content);

  const askFirst = () => askToSaveFirst(get().store, { saveDocument, handleSaveAsLocal }, 'open');

  const handleNewFile = async () => {
    if (!(await askFirst())) return;
    actions().loadText('');
    actions().markSaved('');
    update({ path: null, cloudNote: null, textFrom: null, diskStamp: null });
    // On the desktop the untitled document lies in no repository until it is saved in one; the
    // browser's repository is the folder opened, whose status is read again.
    if (isDesktopApp()) await followDocument(null);
    else await repositoryStatus('reset');
    let created: string | null;
    if (isDesktopApp()) {
      const saved = await desktopSaveAs('', NEW_FILE_NAME, writeFailedFor(get().store, { keptName: null }));
      created = saved?.path ?? null;
      if (saved) await rememberPath(saved.path, '', saved.written);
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
    // The desktop knows where the new file lies; the browser knows only its name.
    if (isDesktopApp()) await followDocument(created);
    else if (file().isGitRepo) await repositoryStatus('refresh');
    notify('New file created successfully', 'success');
  };

  // The opened file becomes the current file; `notice` is the info toast, if any.
  const fileLoaded =
    (notice: string | null) => (content: string, path: string | null, handle?: FileSystemFileHandle) => {
      forgetTextFrom();
      if (handle) update({ fileHandle: handle });
      actions().loadText(content);
      actions().markSaved(content);
      if (!path) return;
      update({ path, cloudNote: null, diskStamp: null });
      if (notice) notify(notice, 'info');
      if (isDesktopApp()) void rememberPath(path, content);
      else if (handle) void rememberHandle(handle, content);
    };

  const openFailed = (path: string, reason: string) => openFailedIn(get().store, path, reason);

  // A save cut short (the program killed midway) may have left text beside the file that the file
  // does not hold: that save's newer text, or the whole old text of a file with two names. The
  // user is offered the newest such text: opened, it stands in the editor unsaved, and goes under
  // the name only when the user saves; kept, nothing changes. Nothing left is removed here.
  // Answers once the question is shown (or there is none to ask).
  const offerLeftovers = async (path: string, content: string) => {
    let found: fs.Leftover[];
    try {
      found = await fs.leftovers(path);
    } catch {
      return; // a shell that cannot look beside the file: nothing to offer
    }
    const left = found.find((l) => l.text !== undefined && l.text !== content);
    if (!left || file().path !== path) return;
    const newer = left.text!;
    const { text: textOf } = actions();
    void askAndSettle(get().store, {
      title: textOf('safeguards.leftover_title'),
      message: textOf('safeguards.leftover_message', { name: lastSegment(path), leftover: left.name }),
      confirmLabel: textOf('safeguards.leftover_open'),
      cancelLabel: textOf('safeguards.leftover_keep'),
      onConfirm: () => {
        // Only over the document it was found beside.
        if (file().path === path) actions().loadText(newer);
      },
    });
  };

  const handleOpenMarkdown = async () => {
    if (!(await askFirst())) return;
    if (isDesktopApp()) {
      const repoWasActive = file().isGitRepo;
      let opened = null as { path: string; content: string } | null;
      const loaded = fileLoaded(repoWasActive ? null : 'File opened!');
      await handleDesktopOpenFile((content, path) => {
        loaded(content, path);
        opened = { path, content };
      }, openFailed);
      if (opened) {
        const { path, content } = opened;
        await followDocument(path);
        await offerLeftovers(path, content);
      }
      return;
    }
    await handleOpenClick(
      fileLoaded('File opened! For Git features, use "File → Open Repository"'),
      (repositoryName, handle) => void attachBrowserRepo(repositoryName, handle),
      openFailed,
    );
  };

  const attachBrowserRepo = async (name: string, handle: FileSystemDirectoryHandle | FileSystemFileHandle) => {
    update({ folderHandle: handle, repoPath: name, repoTop: null, repoFile: null, isGitRepo: true });
    await repositoryOpened(`/${name}`, handle);
    notify('Git repository detected! Git features are now available.', 'success');
    await repositoryStatus('refresh');
  };

  // A text file's text replaces the editor's while the current file stays where Save writes: the
  // first Save over it asks. The desktop picks the file with the shell's dialog.
  const handleOpenTxt = () =>
    void askFirst().then(async (goOn) => {
      if (!goOn) return;
      const loaded = (content: string, pathOrName: string) => {
        actions().loadText(content);
        update({ textFrom: otherTextOver(file(), lastSegment(pathOrName)) });
      };
      if (isDesktopApp()) await handleDesktopOpenFile(loaded, openFailed, TEXT_FILTER);
      else handleOpenTxtClick(loaded, openFailed);
    });

  const ask: Ask = (onSubmit) => {
    const { askPassword, text: textOf } = actions();
    askPassword(textOf('menu.decrypt_file_title'), textOf('menu.decrypt_file_prompt'), onSubmit);
  };
  // A decrypted text becomes the document.
  const loadText: SetText = (value) => actions().loadText(value);
  const toast: ShowToast = notify;

  // Asked first when the text is unsaved. The desktop picks the file with the shell's dialog,
  // which gives its path; the browser's file input gives the bytes only.
  const handleOpenEncrypted = () =>
    void askFirst().then(async (goOn) => {
      if (!goOn) return;
      if (!isDesktopApp()) {
        decryptFile(loadText, ask, toast, () => markDecrypted(null));
        return;
      }
      const path = await openEncryptedFileDialog();
      if (path) await decryptFileFromPath(path, loadText, ask, toast, () => markDecrypted(path));
    });

    // Save hands the document to the saver of its kind (a feature registers one per kind it writes);
  // a kind nobody serves is written as a file. Each saver checks the disk before it writes.
  const saverOf = async (s: CurrentFile): Promise<Saver> => {
    const kind = documentKindOf(s);
    return (kind && (await plugins().saver(kind))) || fileSaver;
  };
  const writeDocument = async () => (await saverOf(file())).save(get().store);

  const hasSaveTarget = (s: CurrentFile) => Boolean(s.cloudNote || s.path);

  const describeEncryptedTarget = (s: CurrentFile) => {
    const { text: textOf } = actions();
    if (s.cloudNote) return textOf('safeguards.decrypted_target_note', { name: s.cloudNote.title });
    if (s.isGitRepo && s.repoPath) {
      return textOf('safeguards.decrypted_target_repository', { name: lastSegment(s.path ?? ''), repository: repositoryShown(s) ?? s.repoPath });
    }
    return `"${s.path}"`;
  };

  // Text that came from elsewhere is not written over the file, note or repository that was open
  // before it came without the user saying so: decrypted text would be stored in the clear, and
  // another file's text would replace the target's own content. Once the user said yes, or the
  // text went to another target, Save no longer asks.
  const guardTextFrom = (s: CurrentFile, write: () => Promise<void>) => {
    const marker = s.textFrom;
    if (!marker || !hasSaveTarget(s) || !sameSaveTarget(marker, saveTargetOf(s))) return write();
    const { text: textOf } = actions();
    const question =
      marker.kind === 'decrypted'
        ? {
            title: textOf('safeguards.decrypted_save_title'),
            message: textOf('safeguards.decrypted_save_message', { target: describeEncryptedTarget(s) }),
            confirmLabel: textOf('safeguards.save_unencrypted'),
          }
        : {
            title: textOf('safeguards.other_text_save_title'),
            message: textOf('safeguards.other_text_save_message', {
              source: marker.source,
              target: s.cloudNote?.title ?? lastSegment(s.path ?? ''),
            }),
            confirmLabel: textOf('safeguards.replace'),
          };
    // Settles once the user has answered (and the write, if any, is done).
    return askAndSettle(get().store, {
      ...question,
      cancelLabel: textOf('actions.cancel'),
      onConfirm: async () => {
        forgetTextFrom();
        await write();
      },
    });
  };

  // Saves run one at a time, in the order asked for (see queueSave).
  const saveDocument = () => queueSave(get().store, () => guardTextFrom(file(), writeDocument));

  // A copy that could not be written says why, and that the document keeps its name (or has none),
  // so the next Save writes where the user expects.
  const handleSaveAsLocal = async (suggested?: string) => {
    const content = text();
    let saved: Promise<void> = Promise.resolve();
    const failed = writeFailedFor(get().store, { keptName: file().cloudNote?.title ?? file().path });
    await saveToFile(
      content,
      (nameOrPath, handle, written) => {
        update({ path: nameOrPath, textFrom: null, diskStamp: null, ...(handle ? { fileHandle: handle } : {}) });
        actions().markSaved(content);
        if (handle) saved = rememberHandle(handle, content);
        else if (isDesktopApp()) saved = rememberPath(nameOrPath, content, written);
      },
      failed,
      suggested,
    );
    await saved;
  };

  const handleSaveAs = async () => {
    // The open document's saver may keep Save As for itself (a note is saved where it is).
    const saver = await saverOf(file());
    if (saver.saveAs) {
      const saveAs = saver.saveAs;
      await guardTextFrom(file(), () => saveAs(get().store));
      return;
    }
    const elsewhere = await plugins().integration('save-as-elsewhere');
    if (elsewhere && (await elsewhere(get().store))) return;
    await handleSaveAsLocal();
  };

  const openFileFromPath = async (rawPath: string, started?: Promise<string> | null) => {
    try {
      const path = isDesktopApp() ? resolvePath(rawPath) : rawPath;
      if (path.toLowerCase().endsWith(QVLT_EXTENSION)) {
        if (await askFirst()) await decryptFileFromPath(path, loadText, ask, toast, () => markDecrypted(path));
        return;
      }
      const read = await readTextOrReason(path, started);
      if (!('content' in read)) {
        openFailed(path, read.reason);
        return;
      }
      // A file that cannot be opened replaces nothing; one that can asks before unsaved text goes.
      if (!(await askFirst())) return;
      const content = read.content;
      forgetTextFrom();
      actions().loadText(content);
      actions().markSaved(content);
      update({ path, diskStamp: null });
      if (isDesktopApp()) await rememberPath(path, content);
      const name = lastSegment(path);
      if (await followDocument(path)) notify(`Opened file from Git repository: ${name}`, 'success');
      else notify(`Opened file: ${name}`, 'success');
      if (isDesktopApp()) await offerLeftovers(path, content);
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

// The saves of a store: each one starts once the one before it has ended, so it reads the text and
// checks the disk against the stamp that save took (the program's own write is never taken for
// another program's, and no older text is written after a newer one).
const saveQueues = new WeakMap<object, { tail: Promise<void>; count: number }>();
// The notice of a save still pending: one waiting for the save before it, or one under way for a while.
const PENDING = 'save-pending';
const PENDING_AFTER_MS = 500;

const pendingName = (s: CurrentFile) => s.cloudNote?.title ?? (s.path ? lastSegment(s.path) : '');

function queueSave(store: FileFlowStore, save: () => Promise<void>): Promise<void> {
  const queue = saveQueues.get(store) ?? { tail: Promise.resolve(), count: 0 };
  saveQueues.set(store, queue);
  const { actions } = store;
  const pending = (key: string) => actions.notify(key, { name: pendingName(store.getState().file) }, 'info', PENDING);
  if (queue.count > 0) pending('safeguards.save_waiting');
  queue.count += 1;
  const run = async () => {
    const slow = setTimeout(() => pending('safeguards.save_running'), PENDING_AFTER_MS);
    try {
      await save();
    } finally {
      clearTimeout(slow);
      queue.count -= 1;
      if (queue.count === 0) {
        for (const t of store.getState().toasts) if (t.operation === PENDING) actions.removeToast(t.id);
      }
    }
  };
  const mine = queue.tail.then(run);
  queue.tail = mine.catch(() => undefined);
  return mine;
}

/** The flows of a store with the registered savers and integrations (for code outside a component). */
export const fileFlowsFor = (store: FileFlowStore): FileFlows => createFileFlows(() => ({ store }));

/**
 * The flows bound to the application state and the registered savers and integrations; the commands are
 * stable for the life of the store.
 */
export function useFileFlows(): FileFlows {
  const store = useAppStore();
  return useMemo(() => fileFlowsFor(store), [store]);
}
