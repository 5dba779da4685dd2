// What a file held when this program last read or wrote it, and the check before a write that
// the file still holds it: another program (or another window of this one) may have changed it
// meanwhile, and a Save must not throw that change away without asking.
import { sha256 } from '@noble/hashes/sha2';
import type { AppStore, ConfirmOptions } from '../app';
import type { DiskStamp } from '../document';
import { createLogger, fs } from '../platform';

const log = createLogger('', { always: true });
const BOM = [0xef, 0xbb, 0xbf];

/** The file as it is now, or null when there is none. `bytes` reads its content. */
export interface DiskLook {
  size: number;
  mtime: number | null;
  /** Which file it is (device and inode), when the place tells. */
  fileId?: string | null;
  bytes(): Promise<Uint8Array>;
}
export type Look = () => Promise<DiskLook | null>;

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

/**
 * SHA-256 of the content as the program sees it: text as UTF-8, bytes without a leading
 * byte-order mark (text is read without one), so a file read as text and its bytes agree.
 */
export function hashContent(content: string | Uint8Array): string {
  let bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
  if (bytes.length >= 3 && BOM.every((b, i) => bytes[i] === b)) bytes = bytes.subarray(3);
  return hex(sha256(bytes));
}

export const sameTarget = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && a.every((part, i) => part === b[i]);

export const stampOf = (
  target: readonly unknown[],
  seen: { size: number; mtime: number | null; fileId?: string | null } | null,
  content: string | Uint8Array,
): DiskStamp => ({
  target,
  size: seen?.size ?? (typeof content === 'string' ? new TextEncoder().encode(content).length : content.length),
  mtime: seen?.mtime ?? null,
  fileId: seen?.fileId ?? null,
  hash: hashContent(content),
});

/**
 * What a write may replace, for the place to check once more right before it replaces the file:
 * the file as the last look saw it, when that look could tell which file it was.
 */
export const expectedFile = (seen: DiskLook | null): fs.ExpectedFile | null =>
  seen?.fileId ? { fileId: seen.fileId, size: seen.size, mtime: seen.mtime } : null;

/**
 * Takes a stamp of content just read from or written to the file; a look that fails still stamps
 * the content. `written`: the file as the write itself named it, taken instead of a look (which
 * could see another program's file put there since).
 */
export async function stampAfter(
  target: readonly unknown[],
  look: Look,
  content: string | Uint8Array,
  written: fs.ExpectedFile | null = null,
): Promise<DiskStamp> {
  if (written) return stampOf(target, written, content);
  let seen: DiskLook | null = null;
  try {
    seen = await look();
  } catch {
    // The size is then the content's own.
  }
  return stampOf(target, seen, content);
}

export type Verdict = 'unchanged' | 'changed' | 'missing' | 'unknown';

/**
 * Compares the file with the stamp. "unchanged" only when its content hashes the same (a file
 * only touched still is); "missing" when it is gone; "unknown" when there is no stamp of this file
 * or the file cannot be looked at (the write then goes on as it would have).
 */
export async function diskVerdict(stamp: DiskStamp | null, target: readonly unknown[], look: Look): Promise<Verdict> {
  return (await diskCheck(stamp, target, look)).verdict;
}

/** The verdict, with the look that found the file unchanged (what a write may then replace). */
async function diskCheck(
  stamp: DiskStamp | null,
  target: readonly unknown[],
  look: Look,
): Promise<{ verdict: Verdict; seen: DiskLook | null }> {
  if (!stamp || !sameTarget(stamp.target, target)) return { verdict: 'unknown', seen: null };
  try {
    const now = await look();
    if (!now) return { verdict: 'missing', seen: null };
    if (now.size !== stamp.size) return { verdict: 'changed', seen: null };
    return hashContent(await now.bytes()) === stamp.hash ? { verdict: 'unchanged', seen: now } : { verdict: 'changed', seen: null };
  } catch (err) {
    log.warn('Could not compare the file with what was read:', err);
    return { verdict: 'unknown', seen: null };
  }
}

const isMissing = (err: unknown) => {
  const text = `${(err as { name?: string } | null)?.name ?? ''} ${err instanceof Error ? err.message : String(err)}`;
  return /NotFoundError|No such file|Not a directory|not found/i.test(text);
};

/** A path of the desktop shell's file system. */
export const pathLook =
  (path: string): Look =>
  async () => {
    try {
      const info = await fs.stat(path);
      return { size: info.size, mtime: info.mtime, fileId: info.fileId ?? null, bytes: () => fs.readFile(path) };
    } catch (err) {
      if (isMissing(err)) return null;
      throw err;
    }
  };

/** A file of the browser's File System Access interface. */
export const handleLook =
  (get: () => Promise<FileSystemFileHandle>): Look =>
  async () => {
    let file: File;
    try {
      file = await (await get()).getFile();
    } catch (err) {
      if (isMissing(err)) return null;
      throw err;
    }
    return { size: file.size, mtime: file.lastModified, bytes: async () => new Uint8Array(await file.arrayBuffer()) };
  };

/** A place that only hands out its content (a note, an in-browser repository); null when it has none. */
export const contentLook =
  (read: () => Promise<string | Uint8Array | null>): Look =>
  async () => {
    const content = await read();
    if (content === null) return null;
    const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
    return { size: bytes.length, mtime: null, bytes: async () => bytes };
  };

type Store = Pick<AppStore, 'getState' | 'actions'>;

export interface GuardedWrite {
  /** Names the file in the question. */
  name: string;
  target: readonly unknown[];
  look: Look;
  /**
   * Writes the editor's text; answers the stamp of what was written, null when it failed, or
   * CHANGED_ON_DISK when the place found, right before replacing the file, that another program
   * had changed it since `expected` (the file as the check before the write saw it; null: write
   * whatever is there). `gone`: the check found the file deleted or moved away since it was
   * read or written here, so the write puts it back under its old name.
   */
  write(expected: fs.ExpectedFile | null, gone?: boolean): Promise<DiskStamp | null | typeof CHANGED_ON_DISK>;
  /** Reads the file again into the editor (the user chose to drop the changes made here). */
  reload(): Promise<void>;
}

export const CHANGED_ON_DISK = 'changed-on-disk';

/**
 * Writes when the file still holds what was read or written last (or is gone: it is written
 * again); when another program changed it, asks first: Overwrite, Reload from disk or Cancel.
 * The place checks once more right before it replaces the file; a change it finds then (another
 * program wrote while this write was under way) asks the same question. Settles once the write is
 * done or the user has chosen.
 */
export async function writeUnlessChanged(store: Store, w: GuardedWrite): Promise<void> {
  const write = async (expected: fs.ExpectedFile | null, gone = false) => {
    const stamp = await w.write(expected, gone);
    if (stamp === CHANGED_ON_DISK) return false;
    if (stamp) store.actions.updateFile({ diskStamp: stamp });
    return true;
  };
  const { verdict, seen } = await diskCheck(store.getState().file.diskStamp, w.target, w.look);
  if (verdict !== 'changed' && (await write(expectedFile(seen), verdict === 'missing'))) return;
  const { actions } = store;
  await askAndSettle(store, {
    title: actions.text('safeguards.disk_changed_title'),
    message: actions.text('safeguards.disk_changed_message', { name: w.name }),
    confirmLabel: actions.text('safeguards.overwrite'),
    cancelLabel: actions.text('actions.cancel'),
    alternative: { label: actions.text('safeguards.reload_from_disk'), onSelect: w.reload },
    onConfirm: async () => void (await write(null)),
  });
}

/**
 * Opens the root's confirmation and settles once the user has answered and the chosen action has
 * run (a request that another one replaces never settles).
 */
export function askAndSettle(store: Store, request: ConfirmOptions): Promise<void> {
  return new Promise<void>((resolve) => {
    const settle = (run?: () => void | Promise<void>) => async () => {
      try {
        await run?.();
      } finally {
        resolve();
      }
    };
    store.actions.openConfirm({
      ...request,
      onConfirm: settle(request.onConfirm),
      onCancel: () => void settle(request.onCancel)(),
      alternative: request.alternative && { ...request.alternative, onSelect: settle(request.alternative.onSelect) },
    });
  });
}

/** The file's content read again over the changes made here, after the user chose so. */
export async function showReloaded(store: Store, target: readonly unknown[], look: Look, content: string): Promise<void> {
  const { actions } = store;
  actions.loadText(content);
  actions.markSaved(content);
  actions.updateFile({ textFrom: null, diskStamp: await stampAfter(target, look, content) });
  actions.notify('safeguards.reloaded_from_disk', undefined, 'info');
}

// The parts that name a file in a stamp: the same file gets the same parts on every road.
export const pathTarget = (path: string): readonly unknown[] => ['path', path];
export const handleTarget = (handle: FileSystemFileHandle): readonly unknown[] => ['handle', handle];
export const folderTarget = (folder: unknown, relative: string): readonly unknown[] => ['folder', folder, relative];
/** A file of the in-browser repository. */
export const repoTarget = (repo: string, relative: string): readonly unknown[] => ['repo', repo, relative];
export const noteTarget = (noteId: string): readonly unknown[] => ['note', noteId];
