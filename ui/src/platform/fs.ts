import { invokeBinary, invokePlugin, pluginCommand } from './bridge';
import { base64ToBytes, bytesToBase64 } from './base64';

// File-system service. Paths are absolute; every error rejects with a text naming the path.
export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
  /** A file's size in bytes and its modification time (ms since the epoch); absent for the rest. */
  size?: number;
  mtime?: number;
  /** A file's identity (device and inode), as `stat` gives it. */
  fileId?: string;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Milliseconds since the epoch, or null when unknown. */
  mtime: number | null;
  atime: number | null;
  readonly: boolean;
  /** Unix mode bits (file type and permissions). */
  mode: number;
  /** Which file this is (device and inode); another file put under the same name has another. */
  fileId?: string;
}

/** What a write expects to replace: when another program changed or replaced it, nothing is written. */
export interface ExpectedFile {
  fileId: string;
  size: number;
  mtime: number | null;
}

/** The error text of a write that found the file changed or replaced by another program. */
export const isChangedOnDisk = (err: unknown) =>
  /changed on disk by another program/.test(err instanceof Error ? err.message : String(err));

/**
 * The error text of a create-only write (`createNew`) that found its name taken (by a file, a link
 * or a folder): nothing was written, and the next free name may be tried.
 */
export const isAlreadyExists = (err: unknown) =>
  /a file or folder of that name already exists/.test(err instanceof Error ? err.message : String(err));

/**
 * How a write treats what its name holds. `expect`: the file it may replace (it fails, writing
 * nothing, when another program changed it). `createNew`: a new file only; it fails, writing
 * nothing, when anything holds the name (see isAlreadyExists), and the name shows the whole content
 * once it appears.
 */
export interface WriteOptions {
  expect?: ExpectedFile;
  createNew?: boolean;
}
const writeArgs = (options: WriteOptions) => ({
  ...(options.expect ? { expect: options.expect } : {}),
  ...(options.createNew ? { createNew: true } : {}),
});

const fs = <T>(cmd: string, args: Record<string, unknown>) => invokePlugin<T>('fs', cmd, args);

export const exists = (path: string) => fs<boolean>('exists', { path });
export const readDir = (path: string) => fs<DirEntry[]>('read_dir', { path });
export const readTextFile = (path: string) => fs<string>('read_text_file', { path });
// File contents take the bridge's binary road when it is there (raw bytes both ways), else
// cross as base64 text.
export const readFile = async (path: string): Promise<Uint8Array> => {
  const raw = invokeBinary(pluginCommand('fs', 'read_file'), { path });
  if (raw) {
    const value = await raw;
    if (value instanceof Uint8Array) return value;
    throw new Error('the shell answered read_file without bytes');
  }
  return base64ToBytes(await fs<string>('read_file', { path }));
};
/**
 * `mode`: permission bits the file gets (e.g. 0o600 for a file holding a secret); `expect` and
 * `createNew`: see WriteOptions.
 * Writes answer the file they wrote, in the form `expect` takes (null from a shell that does not
 * tell): a look afterwards could see another program's file put there meanwhile.
 */
export const writeTextFile = (path: string, contents: string, options: WriteOptions & { mode?: number } = {}) =>
  fs<ExpectedFile | null>('write_text_file', {
    path,
    contents,
    ...(options.mode === undefined ? {} : { mode: options.mode }),
    ...writeArgs(options),
  });
export const writeFile = async (path: string, data: Uint8Array, options: WriteOptions = {}): Promise<ExpectedFile | null> => {
  const raw = invokeBinary(pluginCommand('fs', 'write_file'), { path, ...writeArgs(options) }, data);
  if (raw) return ((await raw) ?? null) as ExpectedFile | null;
  return fs<ExpectedFile | null>('write_file', { path, data: bytesToBase64(data), ...writeArgs(options) });
};
/** `mode`: permission bits of the folders it creates (e.g. 0o700 for a private folder). */
export const mkdir = (path: string, options: { recursive?: boolean; mode?: number } = {}) =>
  fs<null>('mkdir', {
    path,
    recursive: options.recursive ?? false,
    ...(options.mode === undefined ? {} : { mode: options.mode }),
  });
/** Moves one document file to the desktop's Trash; the shell removes no folder. */
export const remove = (path: string) => fs<null>('remove', { path });
/** A file that a save cut short left beside a document, holding other text than the document. */
export interface Leftover {
  /** Its name in the document's folder. */
  name: string;
  size: number;
  /** Milliseconds since the epoch. */
  mtime: number;
  /** Its text, when it is UTF-8 text. */
  text?: string;
}
/**
 * What saves of the document killed midway left beside it with other text than the document's
 * (the newer text of a save, or the whole old text of a file with two names), newest first.
 */
export const leftovers = (path: string) => fs<Leftover[]>('leftovers', { path });
export const stat = (path: string) => fs<FileInfo>('stat', { path });
export const lstat = (path: string) => fs<FileInfo>('lstat', { path });
/** The text of the user's own global git excludes file, or null when there is none. */
export const readGitExcludes = () => fs<string | null>('read_git_excludes', {});
