// Notes kept in folders on the user's own machine. Desktop: folders chosen in the shell's folder
// dialog, files through the shell's file service. Browser: folders chosen with the directory
// picker (or a folder upload input); a copy of each library's files lives in IndexedDB, and the
// real folder is read and written through its handle when there is one. Encrypted ".qvlt" notes
// stay bytes end to end.
import { DesktopFileHandler, WriteFailure } from '../../files';
import { fs, isDesktopApp, createLogger, messageOf, pageGlobals } from '../../platform';
import { nameTakenError } from './errors';
import type { CloudContent, CloudFile, CloudStorageProvider, DiskIdentity, ProviderAuthResult } from './types';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

export interface LocalLibrary {
  id: string;
  name: string;
  path: string;
  createdAt: string;
}

export interface LocalLibraryFile {
  name: string;
  content: CloudContent;
  modifiedTime: string;
  size: number;
  libraryId: string;
}

export interface WebFolderSelection {
  folderName: string;
  files: LocalLibraryFile[];
  handle?: FileSystemDirectoryHandle;
}

export const LIBRARIES_KEY = 'rorodivoz_local_libraries';
export const LEGACY_PATH_KEY = 'rorodivoz_locallibrary_path';
export const LEGACY_NAME_KEY = 'rorodivoz_locallibrary_name';
const DB_NAME = 'RizuRazedeDB';
const STORE = 'handles';
const EXTENSIONS = ['.md', '.markdown', '.txt', '.qvlt'];
const log = createLogger('LocalLibraryProvider');

const hasExtension = (name: string) => EXTENSIONS.some((e) => name.endsWith(e));
const isEncryptedName = (name: string) => name.endsWith('.qvlt');
const mimeOf = (name: string) => (isEncryptedName(name) ? 'application/octet-stream' : 'text/markdown');
const byteLength = (content: CloudContent) =>
  typeof content === 'string' ? new TextEncoder().encode(content).length : content.length;
const joinPath = (folder: string, name: string) => `${folder}/${name}`.replace(/\/+/g, '/');

/**
 * A file name inside a library: relative, "/" between folders, no empty, "." or ".." part, no
 * backslash or NUL. Anything else could reach outside the library's folder.
 */
export function checkFileName(name: string): string {
  const parts = name.split('/');
  if (
    !name ||
    name.startsWith('/') ||
    /^[A-Za-z]:(\/|$)/.test(name) ||
    name.includes('\\') ||
    name.includes('\0') ||
    parts.some((p) => p === '' || p === '.' || p === '..')
  ) {
    throw new Error(`Invalid file name: ${name}`);
  }
  return name;
}

// --- IndexedDB helpers ------------------------------------------------------------------------

export function openHandleDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') return reject(new Error('IndexedDB is not supported in this environment'));
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function dbRequest<T>(mode: IDBTransactionMode, run: (store: IDBObjectStore) => IDBRequest): Promise<T> {
  const db = await openHandleDatabase();
  try {
    return await new Promise<T>((resolve, reject) => {
      const request = run(db.transaction(STORE, mode).objectStore(STORE));
      request.onsuccess = () => resolve(request.result as T);
      request.onerror = () => reject(request.error);
    });
  } finally {
    db.close();
  }
}

async function guarded<T>(what: string, fallback: T, run: () => Promise<T>): Promise<T> {
  let db: IDBDatabase;
  try {
    db = await openHandleDatabase();
    db.close();
  } catch (error) {
    log.error(what, error);
    return fallback;
  }
  return run();
}

export const saveDirectoryHandle = (id: string, handle: FileSystemDirectoryHandle) =>
  guarded(`Failed to save directory handle for library ${id} to IndexedDB:`, undefined, () =>
    dbRequest<void>('readwrite', (s) => s.put(handle, `locallibrary_handle_${id}`)),
  );
export const loadDirectoryHandle = (id: string) =>
  guarded<FileSystemDirectoryHandle | null>(`Failed to retrieve directory handle for library ${id} from IndexedDB:`, null, async () =>
    (await dbRequest<FileSystemDirectoryHandle | undefined>('readonly', (s) => s.get(`locallibrary_handle_${id}`))) ?? null,
  );
export const deleteDirectoryHandle = (id: string) =>
  guarded(`Failed to delete directory handle for library ${id} from IndexedDB:`, undefined, () =>
    dbRequest<void>('readwrite', (s) => s.delete(`locallibrary_handle_${id}`)),
  );
export const saveWebFiles = (id: string, files: LocalLibraryFile[]) =>
  guarded(`Failed to save web files for library ${id} to IndexedDB:`, undefined, () =>
    dbRequest<void>('readwrite', (s) => s.put(files, `web_files_${id}`)),
  );
export async function loadWebFiles(id: string): Promise<LocalLibraryFile[]> {
  try {
    return (await dbRequest<LocalLibraryFile[] | undefined>('readonly', (s) => s.get(`web_files_${id}`))) ?? [];
  } catch {
    return [];
  }
}
export async function deleteWebFiles(id: string): Promise<void> {
  try {
    await dbRequest<void>('readwrite', (s) => s.delete(`web_files_${id}`));
  } catch (error) {
    log.error(`Failed to remove web files for library ${id} from IndexedDB:`, error);
  }
}

// --- provider ---------------------------------------------------------------------------------

type PermissionMode = 'read' | 'readwrite';
type PermissionHandle = FileSystemDirectoryHandle & {
  queryPermission?: (d: { mode: PermissionMode }) => Promise<PermissionState>;
  requestPermission?: (d: { mode: PermissionMode }) => Promise<PermissionState>;
  values?: () => AsyncIterable<FileSystemHandle>;
};

async function readFileEntry(file: File, name: string): Promise<LocalLibraryFile> {
  const content = isEncryptedName(name) ? new Uint8Array(await file.arrayBuffer()) : await file.text();
  return { name, content, modifiedTime: new Date(file.lastModified).toISOString(), size: file.size, libraryId: '' };
}

export class LocalLibraryProvider implements CloudStorageProvider {
  readonly name = 'locallibrary';
  readonly displayName = 'Local Library';
  readonly icon = '📁';
  webDirHandles = new Map<string, FileSystemDirectoryHandle>();
  /** Changes of one library's files run one after another. */
  private queues = new Map<string, Promise<unknown>>();

  constructor() {
    this.migrateLegacyConfig();
  }

  private serialized<T>(libraryId: string, run: () => Promise<T>): Promise<T> {
    const next = (this.queues.get(libraryId) ?? Promise.resolve()).then(run, run);
    this.queues.set(libraryId, next.catch(() => undefined));
    return next;
  }

  migrateLegacyConfig(): void {
    if (typeof localStorage === 'undefined') return;
    if (localStorage.getItem(LIBRARIES_KEY) !== null) return;
    const path = localStorage.getItem(LEGACY_PATH_KEY);
    if (!path) return;
    this.saveLibraries([
      { id: 'default', name: localStorage.getItem(LEGACY_NAME_KEY) || 'Local Library', path, createdAt: new Date().toISOString() },
    ]);
    if (!isDesktopApp() && typeof indexedDB !== 'undefined') {
      void (async () => {
        const old = await dbRequest<FileSystemDirectoryHandle | undefined>('readonly', (s) => s.get('locallibrary_handle'));
        if (old) await saveDirectoryHandle('default', old);
      })().catch((error) => log.error('Legacy handle migration error:', error));
    }
  }

  getLibraries(): LocalLibrary[] {
    try {
      const text = typeof localStorage === 'undefined' ? null : localStorage.getItem(LIBRARIES_KEY);
      if (!text) return [];
      const list = JSON.parse(text) as unknown;
      return Array.isArray(list) ? (list as LocalLibrary[]) : [];
    } catch (error) {
      log.error('Failed to parse local libraries from storage:', error);
      return [];
    }
  }

  saveLibraries(list: LocalLibrary[]): void {
    localStorage.setItem(LIBRARIES_KEY, JSON.stringify(list));
  }

  getStoredPath(): string | null {
    return this.getLibraries()[0]?.path ?? localStorage.getItem(LEGACY_PATH_KEY);
  }

  getStoredName(): string | null {
    return this.getLibraries()[0]?.name ?? localStorage.getItem(LEGACY_NAME_KEY);
  }

  async authenticate(name?: string): Promise<ProviderAuthResult> {
    if (this.getLibraries().length > 0 && name === undefined) return { success: true };
    return (await this.configure(name)) ? { success: true } : { success: false, error: 'Local Library configuration cancelled or failed' };
  }

  async configure(name?: string): Promise<boolean> {
    return (await this.addLibrary(name)) !== null;
  }

  async isAuthenticated(): Promise<boolean> {
    return this.getLibraries().length > 0 || !!localStorage.getItem(LEGACY_PATH_KEY);
  }

  async addLibrary(name?: string, files?: LocalLibraryFile[]): Promise<LocalLibrary | null> {
    try {
      // Two libraries added within one millisecond still get ids of their own.
      const taken = new Set(this.getLibraries().map((l) => l.id));
      let stamp = Date.now();
      while (taken.has(`locallib_${stamp}`)) stamp++;
      const id = `locallib_${stamp}`;
      const given = name?.trim() ? name.trim() : undefined;
      const createdAt = new Date().toISOString();
      let library: LocalLibrary;
      if (isDesktopApp()) {
        const path = await DesktopFileHandler.openDirectoryDialog();
        if (!path) return null;
        const folder = path.split(/[/\\]/).filter(Boolean).pop();
        library = { id, name: given ?? folder ?? 'Local Library', path, createdAt };
      } else if (files) {
        library = { id, name: given ?? 'Local Library', path: given ?? 'Local Library', createdAt };
        await saveWebFiles(id, files.map((f) => ({ ...f, libraryId: id })));
      } else {
        const selection = await this.selectDirectoryViaWebInput();
        if (!selection) return null;
        library = { id, name: given ?? (selection.folderName || 'Local Library'), path: selection.folderName, createdAt };
        await saveWebFiles(id, selection.files.map((f) => ({ ...f, libraryId: id })));
        if (selection.handle) {
          this.webDirHandles.set(id, selection.handle);
          await saveDirectoryHandle(id, selection.handle);
        }
      }
      this.saveLibraries([...this.getLibraries(), library]);
      return library;
    } catch (error) {
      log.error('Failed to add local library:', error);
      return null;
    }
  }

  async selectDirectoryViaWebInput(): Promise<WebFolderSelection | null> {
    const page = pageGlobals();
    if (!page) return null;
    const picker = page.showDirectoryPicker;
    if (picker) {
      try {
        const handle = (await picker({ mode: 'readwrite' })) as PermissionHandle;
        const files: LocalLibraryFile[] = [];
        for await (const entry of handle.values?.() ?? []) {
          if (entry.kind !== 'file' || !hasExtension(entry.name)) continue;
          try {
            files.push(await readFileEntry(await (entry as FileSystemFileHandle).getFile(), entry.name));
          } catch (error) {
            log.warn('Could not read file during folder scan:', error);
          }
        }
        return { folderName: handle.name || 'Local Library', files, handle };
      } catch (error) {
        if ((error as { name?: string })?.name === 'AbortError') return null;
        log.warn('showDirectoryPicker failed, falling back to webkitdirectory:', error);
      }
    }
    return new Promise<WebFolderSelection | null>((resolve) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.setAttribute('webkitdirectory', '');
      input.setAttribute('directory', '');
      input.addEventListener('cancel', () => resolve(null));
      input.addEventListener('change', () => {
        void (async () => {
          const chosen = Array.from(input.files ?? []);
          if (chosen.length === 0) {
            const last = input.value.replace(/\\/g, '/').split('/').filter(Boolean).pop();
            return resolve({ folderName: last || 'Local Library', files: [] });
          }
          const first = (chosen[0] as File & { webkitRelativePath?: string }).webkitRelativePath || chosen[0].name;
          const folderName = first.split('/')[0] || 'Local Library';
          const files: LocalLibraryFile[] = [];
          for (const file of chosen) {
            if (!hasExtension(file.name)) continue;
            const rel = (file as File & { webkitRelativePath?: string }).webkitRelativePath;
            const name = rel ? rel.split('/').slice(1).join('/') || file.name : file.name;
            files.push(await readFileEntry(file, name));
          }
          resolve({ folderName, files });
        })();
      });
      input.click();
    });
  }

  async removeLibrary(libraryId: string): Promise<void> {
    this.saveLibraries(this.getLibraries().filter((l) => l.id !== libraryId));
    if (!isDesktopApp()) {
      this.webDirHandles.delete(libraryId);
      await deleteDirectoryHandle(libraryId);
      await deleteWebFiles(libraryId);
    }
  }

  async disconnect(): Promise<void> {
    for (const library of this.getLibraries()) await this.removeLibrary(library.id);
    localStorage.removeItem(LIBRARIES_KEY);
    localStorage.removeItem(LEGACY_PATH_KEY);
    localStorage.removeItem(LEGACY_NAME_KEY);
  }

  async createApplicationFolder(): Promise<string> {
    return this.getStoredPath() ?? 'locallibrary';
  }

  async verifyWebPermission(handle: FileSystemDirectoryHandle, mode: PermissionMode = 'read'): Promise<boolean> {
    const h = handle as PermissionHandle;
    try {
      if (h.queryPermission && (await h.queryPermission({ mode })) === 'granted') return true;
      if (h.requestPermission) return (await h.requestPermission({ mode })) === 'granted';
      return true;
    } catch (error) {
      log.warn('Error checking web directory permission:', error);
      return true;
    }
  }

  async getWebHandleForLibrary(libraryId: string, mode: PermissionMode = 'read'): Promise<FileSystemDirectoryHandle | null> {
    let handle = this.webDirHandles.get(libraryId) ?? null;
    if (!handle) {
      handle = await loadDirectoryHandle(libraryId);
      if (handle) this.webDirHandles.set(libraryId, handle);
    }
    if (handle) await this.verifyWebPermission(handle, mode);
    return handle;
  }

  parseFileId(fileId: string): { libraryId: string; fileName: string } {
    const at = fileId.indexOf('::');
    if (at < 0) return { libraryId: this.getLibraries()[0]?.id ?? 'default', fileName: fileId };
    return { libraryId: fileId.slice(0, at), fileName: fileId.slice(at + 2) };
  }

  /** The library a file id names; an id naming a library that no longer exists is an error. */
  private libraryOfId(fileId: string): { library: LocalLibrary | undefined; libraryId: string; fileName: string } {
    const { libraryId, fileName } = this.parseFileId(fileId);
    checkFileName(fileName);
    const library = this.getLibraries().find((l) => l.id === libraryId);
    if (!library && fileId.includes('::') && libraryId !== 'default') throw new Error('Local library not found');
    return { library, libraryId, fileName };
  }

  private desktopFolder(library: LocalLibrary | undefined): string {
    const folder = library?.path ?? this.getStoredPath();
    if (!folder) throw new Error('Local library path not configured');
    return folder;
  }

  private fileRecord(
    library: LocalLibrary | undefined,
    libraryId: string,
    name: string,
    time: Date,
    size: number,
    diskId?: string | null,
  ): CloudFile {
    const file: CloudFile = {
      id: `${libraryId}::${name}`,
      name: name.split('/').pop() ?? name,
      modifiedTime: time,
      size,
      mimeType: mimeOf(name),
      libraryId,
    };
    if (library) file.libraryName = library.name;
    if (diskId) file.diskId = diskId;
    return file;
  }

  /** Every Markdown, text and encrypted file below a folder: relative path, size and time as listed. */
  private async walkDesktop(root: string, rel = ''): Promise<Array<{ path: string; size: number; time: Date; fileId?: string }>> {
    const out: Array<{ path: string; size: number; time: Date; fileId?: string }> = [];
    const entries = await fs.readDir(rel ? joinPath(root, rel) : root);
    for (const e of entries) {
      const path = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory) {
        if (!DesktopFileHandler.isSkippedFolder(e.name)) out.push(...(await this.walkDesktop(root, path)));
      } else if (e.isFile && hasExtension(e.name)) {
        out.push({ path, size: e.size ?? 0, time: typeof e.mtime === 'number' ? new Date(e.mtime) : new Date(), fileId: e.fileId });
      }
    }
    return out;
  }

  async listFiles(folderId: string): Promise<CloudFile[]> {
    const all = this.getLibraries();
    const chosen = all.some((l) => l.id === folderId) ? all.filter((l) => l.id === folderId) : all;
    const out: CloudFile[] = [];
    for (const library of chosen) {
      if (isDesktopApp()) {
        if (!library.path) continue;
        try {
          for (const f of await this.walkDesktop(library.path)) {
            out.push(this.fileRecord(library, library.id, f.path, f.time, f.size, f.fileId));
          }
        } catch (error) {
          log.error(`Failed to list files for library ${library.name} (${library.path}):`, error);
        }
        continue;
      }
      const seen = new Set<string>();
      for (const f of await loadWebFiles(library.id)) {
        seen.add(f.name);
        out.push(this.fileRecord(library, library.id, f.name, new Date(f.modifiedTime), f.size));
      }
      try {
        const handle = (await this.getWebHandleForLibrary(library.id)) as PermissionHandle | null;
        if (!handle) continue;
        for await (const entry of handle.values?.() ?? []) {
          if (entry.kind !== 'file' || !hasExtension(entry.name) || seen.has(entry.name)) continue;
          let time = new Date();
          let size = 0;
          try {
            const file = await (entry as FileSystemFileHandle).getFile();
            time = new Date(file.lastModified);
            size = file.size;
          } catch (error) {
            log.warn(`Could not read stat for ${entry.name}:`, error);
          }
          out.push(this.fileRecord(library, library.id, entry.name, time, size));
        }
      } catch (error) {
        log.error(`Failed to list web files for library ${library.name}:`, error);
      }
    }
    return out;
  }

  async downloadFile(fileId: string): Promise<CloudContent> {
    const { library, libraryId, fileName } = this.libraryOfId(fileId);
    if (isDesktopApp()) {
      const path = joinPath(this.desktopFolder(library), fileName);
      if (isEncryptedName(fileName)) {
        try {
          return await fs.readFile(path);
        } catch {
          throw new Error(`Failed to read file: ${fileName}`);
        }
      }
      const text = await DesktopFileHandler.readFileContent(path);
      if (text === null) throw new Error(`Failed to read file: ${fileName}`);
      return text;
    }
    const copy = (await loadWebFiles(libraryId)).find((f) => f.name === fileName);
    if (copy) return copy.content;
    const handle = await this.getWebHandleForLibrary(libraryId);
    if (!handle) throw new Error('Local library directory handle not available');
    const file = await (await handle.getFileHandle(fileName)).getFile();
    return isEncryptedName(fileName) ? new Uint8Array(await file.arrayBuffer()) : file.text();
  }

  localPathOf(fileId: string): string | null {
    if (!isDesktopApp()) return null;
    try {
      const { library, fileName } = this.libraryOfId(fileId);
      return joinPath(this.desktopFolder(library), fileName);
    } catch {
      return null;
    }
  }

  async uploadFile(folderId: string, fileName: string, content: CloudContent): Promise<CloudFile> {
    checkFileName(fileName);
    const libraries = this.getLibraries();
    const library = libraries.find((l) => l.id === folderId) ?? libraries[0];
    return this.write(library, library?.id ?? 'default', fileName, content, { createNew: true });
  }

  async updateFile(fileId: string, content: CloudContent, expect?: DiskIdentity | null): Promise<CloudFile> {
    const { library, libraryId, fileName } = this.libraryOfId(fileId);
    const target = library ?? this.getLibraries()[0];
    return this.write(target, library ? libraryId : (target?.id ?? 'default'), fileName, content, expect ? { expect } : {});
  }

  /**
   * Writes the file. A `createNew` one (a new note) is created only while its name is free: the
   * shell refuses a taken name at the moment it creates the file, so a file another program puts
   * there after any look of ours keeps its bytes. With `expect`, a file that another program put
   * under the name (or changed) is not replaced either.
   */
  private write(
    library: LocalLibrary | undefined,
    libraryId: string,
    fileName: string,
    content: CloudContent,
    how: fs.WriteOptions = {},
  ): Promise<CloudFile> {
    return this.serialized(libraryId, async () => {
      const now = new Date();
      if (isDesktopApp()) {
        const path = joinPath(this.desktopFolder(library), fileName);
        let written: fs.ExpectedFile | null;
        try {
          written =
            typeof content === 'string' ? await fs.writeTextFile(path, content, how) : await fs.writeFile(path, content, how);
        } catch (error) {
          if (fs.isAlreadyExists(error)) throw nameTakenError('the library');
          if (fs.isChangedOnDisk(error)) throw new Error(`Failed to write file: ${fileName}: ${messageOf(error)}`);
          log.error('Failed to write file:', error);
          // The shell's reason goes with it: a refusal that a retry meets again says why.
          throw new WriteFailure(fileName, error);
        }
        const time = typeof written?.mtime === 'number' ? new Date(written.mtime) : now;
        return this.fileRecord(library, libraryId, fileName, time, written?.size ?? byteLength(content), written?.fileId);
      }
      const fresh = how.createNew === true;
      const files = await loadWebFiles(libraryId);
      if (fresh && (files.some((f) => f.name === fileName) || (await this.inWebFolder(libraryId, fileName)))) {
        throw nameTakenError('the library');
      }
      const entry: LocalLibraryFile = { name: fileName, content, modifiedTime: now.toISOString(), size: byteLength(content), libraryId };
      const at = files.findIndex((f) => f.name === fileName);
      if (at >= 0) files[at] = entry;
      else files.push(entry);
      await saveWebFiles(libraryId, files);
      const handle = await this.getWebHandleForLibrary(libraryId, 'readwrite');
      if (handle) {
        try {
          const writable = await (await handle.getFileHandle(fileName, { create: true })).createWritable();
          await writable.write(content as FileSystemWriteChunkType);
          await writable.close();
        } catch (error) {
          consoleLine.warn(`[LocalLibraryProvider] Could not write to web handle for ${fileName}:`, error);
        }
      }
      return this.fileRecord(library, libraryId, fileName, now, byteLength(content));
    });
  }

  /** True when the library's folder (through its handle) holds a file of that name. */
  private async inWebFolder(libraryId: string, fileName: string): Promise<boolean> {
    const handle = await this.getWebHandleForLibrary(libraryId);
    if (!handle) return false;
    try {
      await handle.getFileHandle(fileName);
      return true;
    } catch {
      return false;
    }
  }

  async deleteFile(fileId: string): Promise<void> {
    const { library, libraryId, fileName } = this.libraryOfId(fileId);
    await this.serialized(libraryId, async () => {
      if (isDesktopApp()) {
        try {
          await fs.remove(joinPath(this.desktopFolder(library), fileName));
        } catch (error) {
          throw new WriteFailure(fileName, error, true);
        }
        return;
      }
      await saveWebFiles(
        libraryId,
        (await loadWebFiles(libraryId)).filter((f) => f.name !== fileName),
      );
      const handle = await this.getWebHandleForLibrary(libraryId, 'readwrite');
      if (handle) {
        try {
          await handle.removeEntry(fileName);
        } catch {
          log.warn(`Could not remove file from web handle: ${fileName}`);
        }
      }
    });
  }
}
