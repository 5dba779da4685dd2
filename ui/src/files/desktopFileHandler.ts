// Desktop file handler: the shell's dialog, file-system and shell services wrapped for the rest of
// the interface. Every function catches its own failures, logs them and answers none, false or an
// empty list; only handleDesktopOpenRepository passes on what its steps did not catch.
import { createLogger, dialog, fs, hasDesktopBridge, shell } from '../platform';
import { ENCRYPTED_FILTER } from '../vault';
import type { WriteFailed } from './writeFailure';

const log = createLogger('DesktopFileHandler', { always: true });
export const DEFAULT_MARKDOWN_NAME = 'vudozoderi.vo';
export const MARKDOWN_FILTER: dialog.DialogFilter = { name: 'Markdown', extensions: ['md', 'markdown', 'txt'] };
export const TEXT_FILTER: dialog.DialogFilter = { name: 'Text Document', extensions: ['txt'] };

const SCAN_ENDINGS = ['.md', '.markdown', '.txt'];
const SKIPPED_FOLDERS = new Set(['node_modules', 'dist', 'build']);

/** Files the folder scans list: names ending, case-sensitively, in ".md", ".markdown" or ".txt". */
export const isScannedFile = (name: string) => SCAN_ENDINGS.some((e) => name.endsWith(e));
/** Folders the scans never enter: hidden ones, dependencies and build output. */
export const isSkippedFolder = (name: string) => name.startsWith('.') || SKIPPED_FOLDERS.has(name);

// The shell injects its bridge object before the page's scripts run, so dialogs ask at once; only
// a page that somehow runs ahead of it gives the bridge a moment.
async function waitForDesktopBridge(): Promise<void> {
  if (!hasDesktopBridge()) await new Promise((r) => setTimeout(r, 100));
}

const collapseSlashes = (p: string) => p.replace(/\/+/g, '/');

export async function openDirectoryDialog(): Promise<string | null> {
  try {
    await waitForDesktopBridge();
    const picked = await dialog.open({ directory: true, multiple: false });
    return typeof picked === 'string' ? picked : null;
  } catch (err) {
    log.error('Failed to open directory dialog:', err);
    return null;
  }
}

/** Relative "/"-joined paths of the Markdown files below root; any failure gives an empty list. */
export async function readDirectory(root: string): Promise<string[]> {
  const found: string[] = [];
  const walk = async (folder: string, relative: string) => {
    for (const entry of await fs.readDir(folder)) {
      const rel = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isFile && isScannedFile(entry.name)) found.push(rel);
      else if (entry.isDirectory && !isSkippedFolder(entry.name)) await walk(`${folder}/${entry.name}`, rel);
    }
  };
  try {
    await walk(root, '');
    return found;
  } catch (err) {
    log.error('Failed to read directory:', err);
    return [];
  }
}

/**
 * The top of the repository holding `folder`, as the shell names it (also of one not trusted yet,
 * whose status then offers the trust question); null when the folder lies in none. A folder
 * holding ".git" that git cannot be asked about (git missing) is its own top.
 */
export async function repositoryTopOf(folder: string): Promise<string | null> {
  const top = await shell.repositoryTop(folder);
  if (top) return top;
  try {
    return (await fs.exists(`${folder}/.git`)) ? folder : null;
  } catch (err) {
    log.warn('Cannot access .git directory directly:', err);
    return null;
  }
}

export async function checkGitRepo(folder: string): Promise<boolean> {
  return (await repositoryTopOf(folder)) !== null;
}

export async function readFileContent(path: string): Promise<string | null> {
  const read = await readTextOrReason(path);
  return 'content' in read ? read.content : null;
}

/**
 * The file's text, or why it cannot be opened as text in the user's words ("no such file",
 * "permission denied", "not a text file", "not UTF-8 text", ...). Failures are logged. `started`: a read of the
 * file begun earlier, to take instead of reading again.
 */
export async function readTextOrReason(path: string, started?: Promise<string> | null): Promise<{ content: string } | { reason: string }> {
  try {
    return { content: await (started ?? fs.readTextFile(path)) };
  } catch (err) {
    log.error('Failed to read file:', err);
    return { reason: openFailureReason(err) };
  }
}

/** Why the file service could not read a file, from its error text. */
export function openFailureReason(err: unknown): string {
  const text = err instanceof Error ? err.message : String(err);
  if (/not UTF-8 text/i.test(text)) return 'not UTF-8 text';
  if (/not a text file/i.test(text)) return 'not a text file';
  if (/No such file|Not a directory/i.test(text)) return 'no such file';
  if (/Permission denied|Operation not permitted/i.test(text)) return 'permission denied';
  if (/Is a directory/i.test(text)) return 'it is a folder';
  return text;
}

/** Joins a relative path to a base; absolute paths (leading "/" or a drive colon) stay as given. */
export function resolvePath(path: string, base?: string): string {
  if (path.startsWith('/') || path.includes(':')) return path;
  return base ? collapseSlashes(`${base}/${path}`) : path;
}

/** A guarded write: the file written as the shell names it (true when it does not tell), false when it failed, or 'changed'. */
export type GuardedWriteResult = fs.ExpectedFile | boolean | 'changed';
/** The file a guarded write wrote, when the shell named it. */
export const writtenFile = (result: GuardedWriteResult): fs.ExpectedFile | null => (typeof result === 'object' ? result : null);

/**
 * Creates or replaces the file; the shell writes a temporary file and renames it over the old one.
 * With `expect`, 'changed' when another program changed or replaced the file (nothing is written),
 * and once written the file as the shell names it (true when the shell does not tell). `onFailed`
 * hears why a write failed.
 */
export async function writeFileContent(path: string, text: string): Promise<boolean>;
export async function writeFileContent(
  path: string,
  text: string,
  expect: fs.ExpectedFile | null,
  onFailed?: WriteFailed,
): Promise<GuardedWriteResult>;
export async function writeFileContent(
  path: string,
  text: string,
  expect?: fs.ExpectedFile | null,
  onFailed?: WriteFailed,
): Promise<GuardedWriteResult> {
  try {
    const written = await fs.writeTextFile(path, text, expect ? { expect } : {});
    return expect === undefined ? true : (written ?? true);
  } catch (err) {
    if (expect && fs.isChangedOnDisk(err)) return 'changed';
    log.error('Failed to write file:', err);
    onFailed?.(path, err);
    return false;
  }
}

export async function handleDesktopOpenRepository(
  onGitRepo?: (repoPath: string, root: string, top: string) => void | Promise<void>,
  onFiles?: (files: string[], root: string) => void | Promise<void>,
): Promise<void> {
  try {
    const folder = await openDirectoryDialog();
    if (!folder) {
      log.log('No directory selected, user cancelled');
      return;
    }
    const top = await repositoryTopOf(folder);
    if (top && onGitRepo) await onGitRepo(folder, folder, top);
    const files = await readDirectory(folder);
    if (onFiles) await onFiles(files, folder);
  } catch (err) {
    log.error('Failed to open repository:', err);
    throw err;
  }
}

export async function readDesktopFile(
  folder: string,
  relativePath: string,
): Promise<{ content: string; path: string } | null> {
  const path = collapseSlashes(`${folder}/${relativePath}`);
  const content = await readFileContent(path);
  return content === null ? null : { content, path };
}

/** Open dialog (Markdown files unless `filter` says else), then read; `onFailed` hears why a picked file could not be opened. */
export async function handleDesktopOpenFile(
  onLoaded: (content: string, path: string) => void,
  onFailed?: (path: string, reason: string) => void,
  filter: dialog.DialogFilter = MARKDOWN_FILTER,
): Promise<void> {
  try {
    await waitForDesktopBridge();
    const picked = await dialog.open({ multiple: false, filters: [filter] });
    if (typeof picked !== 'string') return;
    const read = await readTextOrReason(picked);
    if ('content' in read) onLoaded(read.content, picked);
    else onFailed?.(picked, read.reason);
  } catch (err) {
    log.error('Failed to open file:', err);
  }
}

/** The open dialog for one encrypted document; its path, or null when cancelled or failed. */
export async function openEncryptedFileDialog(): Promise<string | null> {
  try {
    await waitForDesktopBridge();
    const picked = await dialog.open({ multiple: false, filters: [ENCRYPTED_FILTER] });
    return typeof picked === 'string' ? picked : null;
  } catch (err) {
    log.error('Failed to open file:', err);
    return null;
  }
}

/** Save dialog, then write; the written path, or null when cancelled or failed. */
export async function handleDesktopSaveAs(content: string, name?: string): Promise<string | null> {
  return (await desktopSaveAs(content, name))?.path ?? null;
}

/** The same, with the file as the shell named it once written (null when it does not tell); `onFailed` hears a write that failed. */
export async function desktopSaveAs(
  content: string,
  name?: string,
  onFailed?: WriteFailed,
): Promise<{ path: string; written: fs.ExpectedFile | null } | null> {
  try {
    await waitForDesktopBridge();
    const path = await dialog.save({ defaultPath: name || DEFAULT_MARKDOWN_NAME, filters: [MARKDOWN_FILTER] });
    if (!path) return null;
    const wrote = await writeFileContent(path, content, null, onFailed);
    return wrote ? { path, written: writtenFile(wrote) } : null;
  } catch (err) {
    log.error('Failed to save file:', err);
    return null;
  }
}

export async function writeDesktopFile(path: string, text: string): Promise<boolean>;
export async function writeDesktopFile(
  path: string,
  text: string,
  expect: fs.ExpectedFile | null,
  onFailed?: WriteFailed,
): Promise<GuardedWriteResult>;
export async function writeDesktopFile(
  path: string,
  text: string,
  expect?: fs.ExpectedFile | null,
  onFailed?: WriteFailed,
): Promise<GuardedWriteResult> {
  log.log('Writing file:', path);
  return expect === undefined ? writeFileContent(path, text) : writeFileContent(path, text, expect, onFailed);
}
