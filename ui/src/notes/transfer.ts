// Copies Markdown files in one run from a source to a target, where each side is a local folder,
// one local library or a connected provider. Identical files are skipped, a name taken by another
// file is given a conflict name, and every outcome is counted.
import type { CloudContent, CloudFile, CloudStorageProvider } from '../cloud';
import { cloudToastService } from '../cloud';
import { DesktopFileHandler } from '../files';
import { createLogger, fs, messageOf } from '../platform';
import { parseAddress, type CloudManager } from './cloudManager';
import { calculateChecksum, isBytes } from './metadata';
import { reportCloudError } from './report';

export const LOCAL_SIDE = 'local';

export interface TransferCounters {
  skipped: number;
  renamed: number;
  uploaded: number;
  errors: number;
}
export interface TransferProgress {
  current: number;
  total: number;
  message: string;
}
export interface TransferSide {
  /** "local", a provider name or "locallibrary:<id>". */
  kind: string;
  /** The folder of a "local" side. */
  folder?: string;
}

/** What the run uses of the desktop file services (a seam for tests). */
export interface LocalFolders {
  readDirectory(root: string): Promise<string[]>;
  /** The file's bytes, or null when it cannot be read. */
  readBytes(path: string): Promise<Uint8Array | null>;
  exists(path: string): Promise<boolean>;
  /**
   * Creates a new file, never in place of another: 'taken' when something holds the name (then
   * nothing is written), false when the write failed.
   */
  create(path: string, content: CloudContent): Promise<boolean | 'taken'>;
}

export const desktopFolders: LocalFolders = {
  readDirectory: (root) => DesktopFileHandler.readDirectory(root),
  readBytes: (path) => fs.readFile(path).catch(() => null),
  exists: (path) => fs.exists(path),
  // Encrypted documents stay bytes.
  create: async (path, content) => {
    try {
      if (isBytes(content)) await fs.writeFile(path, content, { createNew: true });
      else await fs.writeTextFile(path, content, { createNew: true });
      return true;
    } catch (error) {
      if (fs.isAlreadyExists(error)) return 'taken';
      consoleLine.error('Failed to write file:', error);
      return false;
    }
  },
};

/** How many conflict names a file tries when other files keep taking them. */
const CREATE_TRIES = 100;

export interface TransferRun {
  manager: CloudManager;
  source: TransferSide;
  target: TransferSide;
  folders?: LocalFolders;
  onProgress(p: TransferProgress): void;
  onCounters(c: TransferCounters): void;
  /** The translated texts the progress shows. */
  texts: { processing: string; noFiles: string };
  now?: () => Date;
}

const consoleLine = createLogger('', { always: true });
const utf8Length = (c: CloudContent) => (isBytes(c) ? c.length : new TextEncoder().encode(c).length);

/** The last segment of a name; "", "." and ".." are refused. */
export function safeName(name: string): string {
  const last = name.split(/[/\\]/).pop() ?? '';
  if (last === '' || last === '.' || last === '..') throw new Error(`Invalid file name: ${name}`);
  return last;
}

/** "<base>_<YYYY-MM-DD>_<ms><.ext>", or "<name>_<date>_<ms>.md" for a name without an extension. */
export function conflictName(name: string, now = new Date()): string {
  const date = now.toISOString().replace(/[:.]/g, '-').split('T')[0];
  const stamp = `${date}_${now.getTime()}`;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}_${stamp}${name.slice(dot)}` : `${name}_${stamp}.md`;
}

/** A conflict name no file of the target holds yet (two clashes in one millisecond stay apart). */
async function freeConflictName(name: string, at: Date, taken: (n: string) => boolean | Promise<boolean>): Promise<string> {
  let t = at.getTime();
  let candidate = conflictName(name, new Date(t));
  while (await taken(candidate)) candidate = conflictName(name, new Date(++t));
  return candidate;
}

const joinPath = (folder: string, name: string) => `${folder}/${name}`.replace(/\/+/g, '/');

/** Runs one transfer; a side that is not ready throws (the dialog shows it). */
export async function runTransfer(run: TransferRun): Promise<TransferCounters> {
  const counters: TransferCounters = { skipped: 0, renamed: 0, uploaded: 0, errors: 0 };
  const folders = run.folders ?? desktopFolders;
  const now = run.now ?? (() => new Date());
  const bump = (key: keyof TransferCounters) => {
    counters[key] += 1;
    run.onCounters({ ...counters });
  };
  run.onCounters({ ...counters });

  const destination = async (side: TransferSide, missing: string) => {
    const provider: CloudStorageProvider | undefined = run.manager.getProvider(parseAddress(side.kind).name);
    const meta = await run.manager.getProviderMetadata(side.kind);
    if (!provider || !meta?.applicationFolderId) throw new Error(missing);
    return { provider, folderId: meta.applicationFolderId };
  };

  // The source's items, listed (local paths or provider files).
  type Item = { name: string; size?: number; read(): Promise<CloudContent | null> };
  let items: Item[];
  if (run.source.kind === LOCAL_SIDE) {
    const root = run.source.folder ?? '';
    const paths = await folders.readDirectory(root);
    items = paths.map((rel) => ({
      name: rel.split('/').pop() ?? rel,
      read: async () => {
        const bytes = await folders.readBytes(joinPath(root, rel));
        return bytes === null ? null : new TextDecoder().decode(bytes);
      },
    }));
  } else {
    const missing =
      run.target.kind === LOCAL_SIDE ? 'Source cloud provider not ready' : 'Source cloud provider not ready or folder missing';
    const { provider, folderId } = await destination(run.source, missing);
    const files: CloudFile[] = await provider.listFiles(folderId);
    items = files.map((f) => ({ name: f.name, size: f.size, read: () => provider.downloadFile(f.id) }));
  }
  if (items.length === 0) {
    run.onProgress({ current: 0, total: 0, message: run.texts.noFiles });
    return counters;
  }
  const total = items.length;
  run.onProgress({ current: 0, total, message: run.texts.processing });

  if (run.target.kind === LOCAL_SIDE) {
    // Collect every item first, then write them.
    const collected: Array<{ name: string; content: CloudContent; size: number }> = [];
    for (const [i, item] of items.entries()) {
      if (run.source.kind !== LOCAL_SIDE) run.onProgress({ current: i + 1, total, message: `Downloading ${item.name}...` });
      try {
        const content = await item.read();
        if (content === null) continue;
        collected.push({ name: item.name, content, size: item.size ?? utf8Length(content) });
      } catch (error) {
        consoleLine.error(`Failed to write ${item.name}:`, error);
        reportCloudError(`Transfer failed writing ${item.name}: ${messageOf(error, 'Unknown')}`);
        bump('errors');
      }
    }
    const folder = run.target.folder ?? '';
    for (const [i, item] of collected.entries()) {
      run.onProgress({ current: i + 1, total: collected.length, message: `Writing ${item.name}...` });
      try {
        const own = safeName(item.name);
        const path = joinPath(folder, own);
        const conflict = () => freeConflictName(own, now(), (n) => folders.exists(joinPath(folder, n)));
        let name = own;
        if (await folders.exists(path)) {
          const existing = await folders.readBytes(path);
          // An existing file that cannot be read is never overwritten.
          if (existing && existing.length === item.size && calculateChecksum(existing) === calculateChecksum(item.content)) {
            bump('skipped');
            continue;
          }
          name = await conflict();
        }
        // Created, never written over: a file another program puts under the name after the look
        // above keeps it, and this one takes the next conflict name.
        let made = await folders.create(joinPath(folder, name), item.content);
        for (let tries = 1; made === 'taken' && tries < CREATE_TRIES; tries++) {
          name = await conflict();
          made = await folders.create(joinPath(folder, name), item.content);
        }
        bump(name === own ? 'uploaded' : 'renamed');
        if (made !== true) bump('errors');
      } catch (error) {
        consoleLine.error(`Failed to write ${item.name}:`, error);
        reportCloudError(`Transfer failed writing ${item.name}: ${messageOf(error, 'Unknown')}`);
        bump('errors');
      }
    }
    return counters;
  }

  // To a provider or a library: each stored file becomes a note through the manager.
  const target = await destination(run.target, 'Target cloud provider not ready or folder missing');
  const index = new Map<string, CloudFile>();
  for (const f of await target.provider.listFiles(target.folderId)) index.set(f.name, f);
  for (const [i, item] of items.entries()) {
    run.onProgress({ current: i + 1, total, message: `Transferring ${item.name}...` });
    try {
      let name = safeName(item.name);
      const content = await item.read();
      if (content === null) throw new Error('Could not read file');
      const size = item.size ?? utf8Length(content);
      const there = index.get(name);
      if (there) {
        let same = false;
        try {
          same = there.size === size && calculateChecksum(await target.provider.downloadFile(there.id)) === calculateChecksum(content);
        } catch (error) {
          // An existing file that cannot be read counts as a different one.
          consoleLine.warn(`Could not read ${name} in the target:`, error);
        }
        if (same) {
          bump('skipped');
          continue;
        }
        name = await freeConflictName(name, now(), (n) => index.has(n));
        bump('renamed');
      } else bump('uploaded');
      const note = await run.manager.uploadFile(run.target.kind, name, content);
      // A later file of the same name in this run is compared with this one, never written over it.
      index.set(name, { id: note.cloudFileId, name: note.fileName, size: note.size, modifiedTime: note.lastModified, mimeType: 'text/markdown' });
      if (note.fileName !== name) index.set(note.fileName, index.get(name)!);
    } catch (error) {
      consoleLine.error(`Failed to transfer ${item.name}:`, error);
      reportCloudError(`Transfer failed for ${item.name}: ${messageOf(error, 'Unknown')}`);
      bump('errors');
    }
  }
  return counters;
}

/** A failure that ended the run, shown the way the cloud notices show errors. */
export function showTransferFailure(error: unknown): void {
  consoleLine.error('Transfer failed:', error);
  cloudToastService.showError(error instanceof Error ? error : String(error));
}
