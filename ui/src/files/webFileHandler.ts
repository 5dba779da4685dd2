// Web file handler: files in an ordinary browser through the File System Access interface, with a
// hidden file input for reading and a download for writing where that interface is missing.
// Nothing here throws to its callers or shows a message; callers decide what the user sees.
import { createLogger, isDesktopApp, dialog, fs, pageGlobals, type PageGlobals, type PickerType } from '../platform';
import { DEFAULT_MARKDOWN_NAME, TEXT_FILTER, desktopSaveAs, isScannedFile, isSkippedFolder } from './desktopFileHandler';
import type { WriteFailed } from './writeFailure';

const log = createLogger('FileSystemAccess', { always: true });
const plain = createLogger('', { always: true });
const repoLog = createLogger('OpenRepository', { always: true });
const gitLog = createLogger('GitDetection', { always: true });
const scanLog = createLogger('ScanDirectory', { always: true });
const readLog = createLogger('ReadFile', { always: true });
const writeLog = createLogger('WriteFile', { always: true });
export const DEFAULT_TEXT_NAME = 'rizurazede.txt';
const MARKDOWN_INPUT_ACCEPT = '.md,.markdown,text/markdown,application/markdown';
const TEXT_INPUT_ACCEPT = '.txt,text/plain';
const MARKDOWN_MIME = 'text/markdown;charset=utf-8';
const TEXT_MIME = 'text/plain;charset=utf-8';

type IterableDirectory = FileSystemDirectoryHandle & {
  entries(): AsyncIterable<[string, FileSystemHandle]>;
};
type ParentAwareHandle = FileSystemHandle & { getParent?: () => Promise<FileSystemDirectoryHandle | null> };

const OPEN_TYPES: PickerType[] = [
  {
    description: 'Markdown Files',
    accept: { 'text/markdown': ['.md', '.markdown'], 'text/plain': ['.txt'] },
  },
];
const SAVE_TYPES: PickerType[] = [{ description: 'Markdown Files', accept: { 'text/markdown': ['.md', '.markdown'] } }];

const win = (): PageGlobals => pageGlobals() ?? {};
const isAbort = (err: unknown) => (err as { name?: string } | null)?.name === 'AbortError';

export const isFileSystemAccessSupported = () => typeof window !== 'undefined' && 'showOpenFilePicker' in window;

/** "docs\\guide.md", "/docs//guide.md" and "docs/guide.md" all name the parts ["docs", "guide.md"]. */
export const splitRelativePath = (path: string) => path.replace(/\\/g, '/').split('/').filter(Boolean);

async function writeHandle(handle: FileSystemFileHandle, content: string): Promise<void> {
  const stream = await handle.createWritable();
  await stream.write(content);
  await stream.close();
}

// The download helper loads with the first download.
async function downloadText(content: string, mime: string, name: string): Promise<void> {
  try {
    const { saveAs: download } = await import('file-saver');
    download(new Blob([content], { type: mime }), name);
  } catch (err) {
    log.error('Download failed:', err);
  }
}

/** A hidden file input; onFile runs only when the user picks a file. */
export function pickWithInput(accept: string, onFile: (file: File) => void): void {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = accept;
  input.style.display = 'none';
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    if (file) onFile(file);
  });
  input.click();
}

const pathOf = (file: File) => (file as File & { path?: string }).path || file.name;

/** A picked file that cannot be opened as text: NUL bytes (not a text file), or bytes that do not decode as UTF-8. */
export class NotTextError extends Error {
  constructor(reason: 'not a text file' | 'not UTF-8 text') {
    super(reason);
    this.name = 'NotTextError';
  }
}

/** The file's text (a leading byte-order mark dropped); throws NotTextError for anything else. */
export async function textOfFile(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (bytes.includes(0)) throw new NotTextError('not a text file');
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new NotTextError('not UTF-8 text');
  }
}

/** Why a picked file could not be read, in the user's words. */
const readFailure = (err: unknown) => (err instanceof NotTextError ? err.message : 'the file could not be read');

/** What a picked file that cannot be opened reports: its name and why. */
export type OpenFailed = (name: string, reason: string) => void;

/** Opens a Markdown file; `onLoaded` gets the picked file's handle when the picker gave one. */
export async function handleOpenClick(
  onLoaded: (content: string, path: string | null, handle?: FileSystemFileHandle) => void,
  onGitRepo?: (repositoryName: string, handle: FileSystemDirectoryHandle | FileSystemFileHandle) => void,
  onFailed?: OpenFailed,
): Promise<void> {
  const picker = win().showOpenFilePicker;
  if (!picker) {
    pickWithInput(MARKDOWN_INPUT_ACCEPT, (file) => {
      textOfFile(file)
        .then((text) => onLoaded(text, pathOf(file) || null))
        .catch((err) => {
          log.error('Failed to read file:', err);
          onFailed?.(pathOf(file), readFailure(err));
        });
    });
    return;
  }
  try {
    const [handle] = await picker.call(window, { types: OPEN_TYPES, multiple: false });
    const file = await handle.getFile();
    let text: string;
    try {
      text = await textOfFile(file);
    } catch (err) {
      log.error('Failed to read file:', err);
      onFailed?.(pathOf(file), readFailure(err));
      return;
    }
    const repo = await detectGitRepo(handle);
    if (repo && onGitRepo) onGitRepo(repo, win().selectedDirHandle ?? handle);
    onLoaded(text, pathOf(file), handle);
  } catch (err) {
    if (!isAbort(err)) plain.error('File System Access API error:', err);
  }
}

/** A text file through a file input: its text and its name. */
export function handleOpenTxtClick(onLoaded: (content: string, name: string) => void, onFailed?: OpenFailed): void {
  pickWithInput(TEXT_INPUT_ACCEPT, (file) => {
    textOfFile(file)
      .then((text) => onLoaded(text, file.name))
      .catch((err) => {
        log.error('Failed to read file:', err);
        onFailed?.(pathOf(file), readFailure(err));
      });
  });
}

/** Writes over the file behind the handle (the current file's); false when that fails. */
export async function saveToCurrentFile(handle: FileSystemFileHandle | null, content: string): Promise<boolean> {
  if (!handle) return false;
  try {
    await writeHandle(handle, content);
    return true;
  } catch (err) {
    log.error('Failed to save file:', err);
    return false;
  }
}

/** Save picker, then write; the picked file's name and handle, or null (cancelled, failed or downloaded). */
export async function saveAsFile(
  content: string,
  name = DEFAULT_MARKDOWN_NAME,
): Promise<{ name: string; handle: FileSystemFileHandle } | null> {
  const picker = win().showSaveFilePicker;
  if (!picker) {
    await downloadText(content, MARKDOWN_MIME, name);
    return null;
  }
  try {
    const handle = await picker.call(window, { suggestedName: name, types: SAVE_TYPES });
    await writeHandle(handle, content);
    return { name: handle.name, handle };
  } catch (err) {
    if (!isAbort(err)) log.error('Failed to save file:', err);
    return null;
  }
}

/**
 * Saves a copy; `onSaved` (Save As: the copy becomes the current file) gets the desktop path and
 * the file as the shell named it once written, or the picked file's name and handle. `onFailed`
 * hears a chosen file that could not be written. `suggested`: the path (desktop) or name the
 * dialog proposes, in place of the default name.
 */
export async function saveToFile(
  content: string,
  onSaved?: (nameOrPath: string, handle?: FileSystemFileHandle, written?: fs.ExpectedFile | null) => void,
  onFailed?: WriteFailed,
  suggested?: string,
): Promise<void> {
  if (isDesktopApp()) {
    try {
      const saved = await desktopSaveAs(content, suggested, onFailed);
      if (saved && onSaved) onSaved(saved.path, undefined, saved.written);
      return;
    } catch (err) {
      log.error('Desktop save failed:', err);
    }
  }
  const picker = win().showSaveFilePicker;
  if (picker) {
    try {
      const handle = await picker.call(window, { suggestedName: suggestedName(suggested), types: SAVE_TYPES });
      await writeHandle(handle, content);
      onSaved?.(handle.name, handle);
      return;
    } catch (err) {
      if (isAbort(err)) return;
      plain.error('File System Access API error:', err);
    }
  }
  await downloadText(content, MARKDOWN_MIME, suggestedName(suggested));
}

/** The name part of a suggested path; the default name without one. */
const suggestedName = (suggested?: string) => suggested?.split(/[\\/]/).pop() || DEFAULT_MARKDOWN_NAME;

/** A plain-text copy; on the desktop `onFailed` hears a chosen file that could not be written (nothing is downloaded then). */
export async function saveToTxT(content: string, onFailed?: WriteFailed): Promise<void> {
  if (isDesktopApp()) {
    let path: string | null = null;
    try {
      path = await dialog.save({
        defaultPath: DEFAULT_TEXT_NAME,
        filters: [TEXT_FILTER],
      });
      if (!path) return;
      await fs.writeTextFile(path, content);
      return;
    } catch (err) {
      log.error('Failed to save text file:', err);
      if (path && onFailed) {
        onFailed(path, err);
        return;
      }
    }
  }
  await downloadText(content, TEXT_MIME, DEFAULT_TEXT_NAME);
}

export async function handleOpenRepository(
  onGitRepo?: (name: string, handle: FileSystemDirectoryHandle) => void | Promise<void>,
  onFiles?: (files: string[], handle: FileSystemDirectoryHandle) => void | Promise<void>,
): Promise<void> {
  const picker = win().showDirectoryPicker;
  if (!picker) {
    repoLog.warn('showDirectoryPicker not available');
    return;
  }
  try {
    const folder = await picker.call(window, { mode: 'readwrite' });
    if ((await detectGitRepoInDirectory(folder)) && onGitRepo) await onGitRepo(folder.name, folder);
    const files: string[] = [];
    await scanDirectory(folder, '', files);
    if (onFiles) await onFiles(files, folder);
  } catch (err) {
    if (!isAbort(err)) repoLog.error('Error:', err);
  }
}

export async function detectGitRepoInDirectory(folder: FileSystemDirectoryHandle | null | undefined): Promise<boolean> {
  if (!folder) return false;
  try {
    await folder.getDirectoryHandle('.git', { create: false });
    return true;
  } catch {
    try {
      for await (const [name, entry] of (folder as IterableDirectory).entries()) {
        if (name === '.git' && entry.kind === 'directory') return true;
      }
    } catch (err) {
      gitLog.error('Failed to list folder:', err);
    }
    return false;
  }
}

/** Name of the repository folder holding the file (looked for up to 10 folders up), or null. */
export async function detectGitRepo(handle: FileSystemFileHandle): Promise<string | null> {
  try {
    const getParent = (h: FileSystemHandle) => (h as ParentAwareHandle).getParent;
    if (typeof getParent(handle) !== 'function') {
      gitLog.log('getParent() not available - use "Git → Open Repository" for full Git features');
      return null;
    }
    let folder = await getParent(handle)!.call(handle);
    for (let i = 0; i < 10 && folder; i++) {
      if (await detectGitRepoInDirectory(folder)) return folder.name || 'repository';
      const up = getParent(folder);
      const parent: FileSystemDirectoryHandle | null = up ? await up.call(folder) : null;
      if (!parent || (await parent.isSameEntry(folder))) break;
      folder = parent;
    }
    return null;
  } catch (err) {
    gitLog.error('Error:', err);
    return null;
  }
}

/** Appends the Markdown files under folder to list; an unreadable folder is skipped, not fatal. */
export async function scanDirectory(folder: FileSystemDirectoryHandle, prefix: string, list: string[]): Promise<void> {
  try {
    for await (const [name, entry] of (folder as IterableDirectory).entries()) {
      const path = prefix ? `${prefix}/${name}` : name;
      if (entry.kind === 'file') {
        if (isScannedFile(name)) list.push(path);
      } else if (!isSkippedFolder(name)) {
        await scanDirectory(entry as FileSystemDirectoryHandle, path, list);
      }
    }
  } catch (err) {
    scanLog.error('Error scanning:', prefix || folder.name, err);
  }
}

/** The existing file at the relative path inside folder; rejects when it is not there. */
export async function fileInDirectory(folder: FileSystemDirectoryHandle, path: string): Promise<FileSystemFileHandle> {
  const parts = splitRelativePath(path);
  const fileName = parts.pop();
  if (!fileName) throw new Error(`Not a file path: ${path}`);
  let dir = folder;
  for (const part of parts) dir = await dir.getDirectoryHandle(part, { create: false });
  return dir.getFileHandle(fileName, { create: false });
}

export async function readFileFromDirectory(
  folder: FileSystemDirectoryHandle,
  path: string,
): Promise<{ content: string; fileHandle: FileSystemFileHandle } | null> {
  try {
    const fileHandle = await fileInDirectory(folder, path);
    return { content: await (await fileHandle.getFile()).text(), fileHandle };
  } catch (err) {
    readLog.error('Error reading file:', err);
    return null;
  }
}

/** Writes content at the relative path inside folder, creating missing subfolders. */
export async function writeFileToDirectory(
  folder: FileSystemDirectoryHandle,
  path: string,
  content: string,
): Promise<boolean> {
  try {
    const parts = splitRelativePath(path);
    const fileName = parts.pop();
    if (!fileName) throw new Error(`Not a file path: ${path}`);
    let dir = folder;
    for (const part of parts) {
      try {
        dir = await dir.getDirectoryHandle(part);
      } catch {
        dir = await dir.getDirectoryHandle(part, { create: true });
      }
    }
    await writeHandle(await dir.getFileHandle(fileName, { create: true }), content);
    return true;
  } catch (err) {
    writeLog.error('Error writing file:', err);
    return false;
  }
}
