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
  seen: { size: number; mtime: number | null } | null,
  content: string | Uint8Array,
): DiskStamp => ({
  target,
  size: seen?.size ?? (typeof content === 'string' ? new TextEncoder().encode(content).length : content.length),
  mtime: seen?.mtime ?? null,
  hash: hashContent(content),
});

/** Takes a stamp of content just read from or written to the file; a look that fails still stamps the content. */
export async function stampAfter(target: readonly unknown[], look: Look, content: string | Uint8Array): Promise<DiskStamp> {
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
  if (!stamp || !sameTarget(stamp.target, target)) return 'unknown';
  try {
    const now = await look();
    if (!now) return 'missing';
    if (now.size !== stamp.size) return 'changed';
    return hashContent(await now.bytes()) === stamp.hash ? 'unchanged' : 'changed';
  } catch (err) {
    log.warn('Could not compare the file with what was read:', err);
    return 'unknown';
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
      return { size: info.size, mtime: info.mtime, bytes: () => fs.readFile(path) };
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
  /** Writes the editor's text; answers the stamp of what was written, or null when it failed. */
  write(): Promise<DiskStamp | null>;
  /** Reads the file again into the editor (the user chose to drop the changes made here). */
  reload(): Promise<void>;
}

/**
 * Writes when the file still holds what was read or written last (or is gone: it is written
 * again); when another program changed it, asks first: Overwrite, Reload from disk or Cancel.
 * Settles once the write is done or the user has chosen.
 */
export async function writeUnlessChanged(store: Store, w: GuardedWrite): Promise<void> {
  const write = async () => {
    const stamp = await w.write();
    if (stamp) store.actions.updateFile({ diskStamp: stamp });
  };
  const verdict = await diskVerdict(store.getState().file.diskStamp, w.target, w.look);
  if (verdict !== 'changed') return write();
  const { actions } = store;
  await askAndSettle(store, {
    title: actions.text('safeguards.disk_changed_title'),
    message: actions.text('safeguards.disk_changed_message', { name: w.name }),
    confirmLabel: actions.text('safeguards.overwrite'),
    cancelLabel: actions.text('actions.cancel'),
    alternative: { label: actions.text('safeguards.reload_from_disk'), onSelect: w.reload },
    onConfirm: write,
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
  actions.updateFile({ decryptedFrom: null, diskStamp: await stampAfter(target, look, content) });
  actions.notify('safeguards.reloaded_from_disk', undefined, 'info');
}

// The parts that name a file in a stamp: the same file gets the same parts on every road.
export const pathTarget = (path: string): readonly unknown[] => ['path', path];
export const handleTarget = (handle: FileSystemFileHandle): readonly unknown[] => ['handle', handle];
export const folderTarget = (folder: unknown, relative: string): readonly unknown[] => ['folder', folder, relative];
/** A file of the in-browser repository. */
export const repoTarget = (repo: string, relative: string): readonly unknown[] => ['repo', repo, relative];
export const noteTarget = (noteId: string): readonly unknown[] => ['note', noteId];
