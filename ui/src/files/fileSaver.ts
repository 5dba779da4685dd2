// The saver of the files feature: a file by its path (desktop), or under a handle picked in the
// browser (a file of an open folder, or the picked file itself). Every write first checks that the
// file still holds what was read or written here (`writeUnlessChanged`).
import type { AppStore, Saver } from '../app';
import { lastSegment, type CurrentFile } from '../document';
import { createLogger, isDesktopApp, messageOf, type fs } from '../platform';
import { readTextOrReason, writeDesktopFile, writtenFile, type GuardedWriteResult } from './desktopFileHandler';
import {
  CHANGED_ON_DISK,
  folderTarget,
  handleLook,
  handleTarget,
  pathLook,
  pathTarget,
  showReloaded,
  stampAfter,
  writeUnlessChanged,
  type Look,
} from './diskStamp';
import { fileInDirectory, saveToCurrentFile, splitRelativePath, textOfFile, writeFileToDirectory } from './webFileHandler';
import { reportWriteFailure, type WriteFailed } from './writeFailure';

const log = createLogger('', { always: true });

type Store = Pick<AppStore, 'getState' | 'actions'>;
type ReadResult = { content: string } | { reason: string };

// The notices of saving the document: a save that works replaces the failed one still shown.
const SAVE = 'save';

/** The reasons a file could not be opened that the file handlers give in their own words, each with the key of its text. */
const OPEN_REASONS: Readonly<Record<string, string>> = {
  'not UTF-8 text': 'safeguards.open_reason_not_utf8',
  'not a text file': 'safeguards.open_reason_not_text',
  'no such file': 'safeguards.open_reason_missing',
  'permission denied': 'safeguards.open_reason_permission',
  'it is a folder': 'safeguards.open_reason_folder',
  'the file could not be read': 'safeguards.open_reason_unreadable',
};

/** A picked file that cannot be opened leaves the document and the record as they were. */
export const openFailed = (store: Store, path: string, reason: string) => {
  const known = Object.hasOwn(OPEN_REASONS, reason) ? OPEN_REASONS[reason] : undefined;
  const shown = known ? store.actions.text(known) : reason;
  store.actions.notify(`Failed to open file: ${path} (${shown})`, undefined, 'error');
};

export const readHandleText = async (open: () => Promise<FileSystemFileHandle>): Promise<ReadResult> => {
  try {
    return { content: await textOfFile(await (await open()).getFile()) };
  } catch (err) {
    log.error('Failed to read file:', err);
    return { reason: messageOf(err) };
  }
};

// One guarded save of a single file: ask when the disk changed, otherwise write and remember.
const guardedSave = (
  store: Store,
  name: string,
  path: string,
  target: readonly unknown[],
  look: Look,
  readBack: () => Promise<ReadResult>,
  writeOut: (content: string, expected: fs.ExpectedFile | null, onFailed: WriteFailed) => Promise<GuardedWriteResult>,
) =>
  writeUnlessChanged(store, {
    name,
    target,
    look,
    reload: async () => {
      const read = await readBack();
      if ('reason' in read) openFailed(store, path, read.reason);
      else await showReloaded(store, target, look, read.content);
    },
    write: async (expected, gone) => {
      const content = store.getState().text;
      let failure: { path: string; error: unknown } | null = null;
      const ok = await writeOut(content, expected, (failedPath, error) => (failure = { path: failedPath, error }));
      if (ok === 'changed') return CHANGED_ON_DISK;
      if (ok) store.actions.markSaved(content);
      // A write that failed with a reason says it; one that only answered no keeps the plain notice.
      const failed = failure as { path: string; error: unknown } | null;
      if (!ok && failed) reportWriteFailure(store, failed.path, failed.error, { operation: SAVE });
      // A file another program deleted or moved away is written again: the user hears where.
      else if (ok && gone) store.actions.notify('safeguards.saved_again', { name }, 'warning', SAVE);
      else store.actions.notify(ok ? 'File saved successfully!' : 'Failed to save file', undefined, ok ? 'success' : 'error', SAVE);
      return ok ? stampAfter(target, look, content, writtenFile(ok)) : null;
    },
  });

// The desktop path, or the browser's file handle, or nowhere.
async function saveSingleFile(store: Store, s: CurrentFile): Promise<void> {
  const path = s.path;
  if (path && isDesktopApp()) {
    await guardedSave(store, lastSegment(path), path, pathTarget(path), pathLook(path), () => readTextOrReason(path), (c, expected, onFailed) => writeDesktopFile(path, c, expected, onFailed));
    return;
  }
  const handle = s.fileHandle;
  if (path && !isDesktopApp() && handle) {
    const open = async () => handle;
    await guardedSave(store, path, path, handleTarget(handle), handleLook(open), () => readHandleText(open), (c) => saveToCurrentFile(handle, c));
    return;
  }
  store.actions.notify('No file is currently open. Use "Save As" to save to a new file.', undefined, 'info');
}

// A file of a folder opened in the browser, by its whole relative path: "docs/guide.md" stays in
// "docs", not at the folder's top level. A folder that refuses the write falls back to the file.
async function saveIntoFolder(store: Store, s: CurrentFile, folder: FileSystemDirectoryHandle, path: string): Promise<void> {
  const relative = splitRelativePath(path).join('/') || path;
  const target = folderTarget(folder, relative);
  const look = handleLook(() => fileInDirectory(folder, relative));
  await writeUnlessChanged(store, {
    name: relative,
    target,
    look,
    reload: async () => {
      const read = await readHandleText(() => fileInDirectory(folder, relative));
      if ('reason' in read) openFailed(store, relative, read.reason);
      else await showReloaded(store, target, look, read.content);
    },
    write: async () => {
      const content = store.getState().text;
      let written = false;
      try {
        written = await writeFileToDirectory(folder, relative, content);
      } catch (err) {
        log.error('Failed to save via directory handle:', err);
      }
      if (!written) {
        await saveSingleFile(store, s);
        return null;
      }
      store.actions.markSaved(content);
      store.actions.notify('File saved successfully!', undefined, 'success', SAVE);
      return stampAfter(target, look, content);
    },
  });
}

/** Writes the current record's file: under an open folder, by its handle or by its path. */
export async function saveFile(store: Store): Promise<void> {
  const s = store.getState().file;
  const folder = s.folderHandle;
  if (folder && s.path && folder.kind === 'directory') await saveIntoFolder(store, s, folder, s.path);
  else await saveSingleFile(store, s);
}

const fileSaver: Saver = { save: saveFile };
export default fileSaver;
