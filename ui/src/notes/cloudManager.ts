// The one service of the notes library: the registry of storage providers, connecting and
// disconnecting them, local libraries, creating, uploading, listing, opening, saving and deleting
// notes, and synchronising the notes metadata with what each provider lists.
import {
  CloudErrorHandler,
  cloudToastService,
  loadCloudProvider,
  ProviderNotSetUpError,
  type CloudContent,
  type CloudErrorContext,
  type CloudFile,
  type CloudProviderClassName,
  type CloudStorageProvider,
  type DiskIdentity,
  type LocalLibrary,
  type LocalLibraryProvider,
  type RetryOptions,
} from '../cloud';
import { TextError } from '../i18n/textError';
import { createLogger, fs, isDesktopApp, messageOf } from '../platform';
import { FileSynchronizer, storedName, type SyncResult } from './fileSynchronizer';
import {
  MetadataManager,
  calculateChecksum,
  generateNoteId,
  noteFileName,
  sanitizeFileName,
  type NoteMetadata,
  type ProviderMetadata,
} from './metadata';
import { OfflineManager, isNetworkError } from './offlineManager';

export const LOCAL = 'locallibrary';
const LEGACY_PATH_KEY = 'rorodivoz_locallibrary_path';

/** What the manager asks before it reaches a store: whether it can, and what to give when not. */
type Reach = Pick<OfflineManager, 'isCurrentlyOnline' | 'withOfflineFallback'>;

/** A folder on this computer: within reach whatever the network does; its own errors pass unchanged. */
const ALWAYS_WITHIN_REACH: Reach = {
  isCurrentlyOnline: () => true,
  withOfflineFallback: (operation) => operation(),
};

/** What a save did: written now, or held until the machine is online (`done` settles then). */
export type SaveOutcome = { queued: false } | { queued: true; done: Promise<void> };

const log = createLogger('CloudManager');
const consoleLine = createLogger('', { always: true });
const quoted = (s: string) => `"${s}"`;

/** The text shown for a note that cannot be downloaded while offline. It is never saved. */
export function offlinePlaceholder(title: string): string {
  return `# ${title}\n\n*This note is not available offline. Please connect to the internet to view the latest content.*`;
}

/** Splits "locallibrary:<id>" into the provider name and the library id. */
export function parseAddress(address: string): { name: string; libraryId?: string } {
  const i = address.indexOf(':');
  return i < 0 ? { name: address } : { name: address.slice(0, i), libraryId: address.slice(i + 1) };
}

/** The file names a provider's listing can hold; a note outside them is never dropped by a sync. */
export function listableBy(provider: string, fileName: string): boolean {
  switch (provider) {
    case 'googledrive':
      return /\.(md|qvlt)$/i.test(fileName);
    case 'dropbox':
      return /\.(md|qvlt)$/.test(fileName);
    case LOCAL:
      return /\.(md|markdown|txt|qvlt)$/i.test(fileName);
    default:
      return true;
  }
}

/** A local-library note belongs to a library by its record, or by its file id's "<id>::" start. */
/** A connect refused because this build has no settings for the provider; its message is the whole story. */
export const isProviderNotSetUp = (error: unknown): error is Error => error instanceof ProviderNotSetUpError;

export function inLibrary(note: NoteMetadata, libraryId: string): boolean {
  return note.libraryId === libraryId || (!note.libraryId && note.cloudFileId.startsWith(`${libraryId}::`));
}

const noteFile = (note: NoteMetadata): CloudFile => ({
  id: note.cloudFileId,
  name: note.fileName,
  modifiedTime: note.lastModified,
  size: note.size,
  mimeType: 'text/markdown',
});

/** How many names a new file tries before the creation gives up. */
const NAME_TRIES = 100;

/** A service's refusal to store a file under a name another file holds. */
export const isNameTaken = (error: unknown): boolean => /already exists/i.test(messageOf(error, ''));

/** "<stem> <n><ext>": the n-th name (from 2) for a file whose own name is taken. */
export function numberedName(name: string, n: number): string {
  if (n < 2) return name;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)} ${n}${name.slice(dot)}` : `${name} ${n}`;
}

/** The title of a stored file: its name without the last extension (a leading "." is no extension). */
const titleOf = (fileName: string) => {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
};

const asDate = (d: unknown) => (d instanceof Date && !Number.isNaN(d.getTime()) ? d : new Date());

export interface CloudManagerOptions {
  /** The providers to register (default: the provider classes of the desktop or the browser). */
  loadProviders?: (register: (p: CloudStorageProvider) => void) => Promise<void>;
  offline?: OfflineManager;
  /** Laid over the retry options of every retried operation (tests shorten the waits). */
  retry?: Partial<RetryOptions>;
}

interface PendingSave {
  content: CloudContent;
  title: string;
  waiters: Array<{ resolve: () => void; reject: (e: unknown) => void }>;
  running: boolean;
}

async function defaultProviders(register: (p: CloudStorageProvider) => void): Promise<void> {
  const make = async (name: CloudProviderClassName) => new (await loadCloudProvider(name))();
  const optional = async (name: CloudProviderClassName) => {
    try {
      register(await make(name));
    } catch (error) {
      log.error(`Failed to load ${name}:`, error);
    }
  };
  if (isDesktopApp()) {
    try {
      const three = [await make('OAuthGoogleDriveProvider'), await make('OAuthDropboxProvider'), await make('OAuthBoxProvider')];
      three.forEach(register);
    } catch (error) {
      log.error('Failed to load desktop providers, using the fallback Google Drive provider:', error);
      register(await make('DesktopGoogleDriveProvider'));
    }
    await optional('OAuthOneDriveProvider');
    await optional('LocalLibraryProvider');
  } else {
    const three = [await make('GISGoogleDriveProvider'), await make('DropboxProvider'), await make('BoxProvider')];
    three.forEach(register);
    await optional('MSALOneDriveProvider');
    await optional('LocalLibraryProvider');
  }
}

export class CloudManager {
  providers = new Map<string, CloudStorageProvider>();
  readonly metadataManager = new MetadataManager();
  readonly fileSynchronizer: FileSynchronizer;
  readonly providersReady: Promise<void>;
  readonly offline: OfflineManager;
  private readonly retry: Partial<RetryOptions>;
  private readonly pending = new Map<string, PendingSave>();

  constructor(options: CloudManagerOptions = {}) {
    this.retry = options.retry ?? {};
    this.offline = options.offline ?? OfflineManager.getInstance();
    this.fileSynchronizer = new FileSynchronizer(options.retry);
    this.providersReady = (options.loadProviders ?? defaultProviders)((p) => this.registerProvider(p)).catch((error) => {
      log.error('Provider loading ended early:', error);
    });
  }

  private withRetry<T>(op: () => Promise<T>, context: CloudErrorContext, maxRetries?: number): Promise<T> {
    return CloudErrorHandler.withRetry(op, context, { ...(maxRetries === undefined ? {} : { maxRetries }), ...this.retry });
  }

  private userText(error: unknown, context: CloudErrorContext): string {
    return CloudErrorHandler.getUserFriendlyMessage(CloudErrorHandler.enhanceError(error, context), cloudToastService.text);
  }

  private fail(message: string | TextError): never {
    const error = typeof message === 'string' ? new Error(message) : message;
    cloudToastService.showError(error);
    throw error;
  }

  getProvider(name: string): CloudStorageProvider | undefined {
    return this.providers.get(name);
  }

  registerProvider(provider: CloudStorageProvider): void {
    this.providers.delete(provider.name);
    this.providers.set(provider.name, provider);
  }

  ensureProvidersReady(): Promise<void> {
    return this.providersReady;
  }

  async getAvailableProviders(): Promise<CloudStorageProvider[]> {
    await this.providersReady;
    return [...this.providers.values()];
  }

  /**
   * How a store is reached: a local library's folder is on this computer and never offline; the
   * cloud stores follow the connectivity monitor (and its offline rules).
   */
  private reach(providerName: string): Reach {
    return parseAddress(providerName).name === LOCAL ? ALWAYS_WITHIN_REACH : this.offline;
  }

  private local(): LocalLibraryProvider | undefined {
    return this.providers.get(LOCAL) as LocalLibraryProvider | undefined;
  }

  async connectProvider(name: string, argument?: string): Promise<boolean> {
    await this.providersReady;
    const provider = this.providers.get(name);
    if (!provider) this.fail(`Provider ${name} not found`);
    // Nothing to try or retry: the caller tells the user in one message.
    if (provider.isSetUp?.() === false) throw new ProviderNotSetUpError(provider.displayName);
    const opId = `connect_${name}_${Date.now()}`;
    cloudToastService.showLoading(opId, `Connecting to ${provider.displayName}...`);
    const context = { operation: 'connectProvider', provider: name };
    try {
      await this.withRetry(
        async () => {
          if (!this.reach(name).isCurrentlyOnline()) throw new Error('Cannot connect while offline');
          cloudToastService.updateProgress(opId, 25, `Authenticating with ${provider.displayName}...`);
          const auth = await provider.authenticate(argument);
          if (!auth.success) throw new Error(auth.error || 'Authentication failed');
          cloudToastService.updateProgress(opId, 75, 'Setting up application folder...');
          const folderId = await provider.createApplicationFolder();
          const storedName = name === LOCAL ? this.local()?.getStoredName?.() : undefined;
          await this.metadataManager.updateProviderMetadata(name, {
            connected: true,
            applicationFolderId: folderId,
            lastSync: new Date(),
            displayName: storedName || provider.displayName,
            icon: provider.icon,
          });
          try {
            await this.syncNotes(name);
          } catch (error) {
            log.error('Sync after connecting failed:', error);
          }
        },
        context,
        2,
      );
      cloudToastService.completeOperation(opId, `Connected to ${provider.displayName}`, 'success');
      return true;
    } catch (error) {
      cloudToastService.completeOperation(opId, this.userText(error, context), 'error');
      log.error(`Failed to connect ${name}:`, error);
      return false;
    }
  }

  async disconnectProvider(name: string): Promise<void> {
    await this.providersReady;
    const provider = this.providers.get(name);
    if (!provider) this.fail(`Provider ${name} not found`);
    try {
      await this.withRetry(
        async () => {
          await provider.disconnect();
          await this.metadataManager.updateProviderMetadata(name, { connected: false, displayName: provider.displayName, icon: provider.icon });
          await this.metadataManager.removeNotes((n) => n.provider === name);
        },
        { operation: 'disconnectProvider', provider: name },
        1,
      );
      cloudToastService.showConnectionStatus(provider.displayName, false);
    } catch (error) {
      const e = CloudErrorHandler.enhanceError(error, { operation: 'disconnectProvider', provider: name });
      cloudToastService.showError(e);
      log.error('Failed to disconnect:', e);
      throw e;
    }
  }

  getLocalLibraries(): LocalLibrary[] {
    return this.local()?.getLibraries?.() ?? [];
  }

  async addLocalLibrary(libraryName?: string, files?: FileList | File[]): Promise<LocalLibrary | null> {
    const provider = this.local();
    if (!provider?.addLibrary) return null;
    const library = await provider.addLibrary(libraryName, files as never);
    if (library) {
      await this.metadataManager.updateProviderMetadata(LOCAL, {
        connected: true,
        applicationFolderId: library.path,
        lastSync: new Date(),
        displayName: library.name,
        icon: provider.icon,
      });
      // The notes the folder already holds are listed at once, not at the next Sync; the caller
      // tells the user about the link, so this discovery adds no notice of its own.
      const errors: string[] = [];
      await this.syncProvider(LOCAL, errors);
      if (errors.length > 0) log.warn('Listing the new library found problems:', errors);
    }
    return library;
  }

  /** Removes a library and the records of its notes (they must not reach another library's files). */
  async removeLocalLibrary(libraryId: string): Promise<void> {
    const provider = this.local();
    if (!provider?.removeLibrary) return;
    await provider.removeLibrary(libraryId);
    await this.metadataManager.removeNotes((n) => n.provider === LOCAL && inLibrary(n, libraryId));
    const left = this.getLocalLibraries();
    if (left.length === 0) {
      await this.disconnectProvider(LOCAL);
      return;
    }
    await this.metadataManager.updateProviderMetadata(LOCAL, {
      connected: true,
      applicationFolderId: left[0].path,
      lastSync: new Date(),
      displayName: left[0].name,
      icon: provider.icon,
    });
  }

  private record(
    file: CloudFile,
    fields: { title: string; provider: string; content: CloudContent; libraryId?: string; libraryName?: string },
  ): NoteMetadata {
    const note: NoteMetadata = {
      id: generateNoteId(),
      title: fields.title,
      fileName: file.name,
      provider: fields.provider,
      cloudFileId: file.id,
      lastModified: asDate(file.modifiedTime),
      lastSynced: new Date(),
      size: typeof file.size === 'number' ? file.size : 0,
      checksum: calculateChecksum(fields.content),
    };
    const libraryId = file.libraryId ?? fields.libraryId;
    const libraryName = file.libraryName ?? fields.libraryName;
    if (libraryId) note.libraryId = libraryId;
    if (libraryName) note.libraryName = libraryName;
    if (file.diskId) note.diskId = file.diskId;
    return note;
  }

  /**
   * Stores a new file under the first of the names `candidate` gives (n = 1, 2, ...) that no file of
   * the folder and no note on record holds, so a creation never writes over another file. A service
   * that still refuses the name (a file put there meanwhile) moves it on to the next one.
   */
  private async uploadNew(
    provider: CloudStorageProvider,
    folderId: string,
    candidate: (n: number) => { name: string; fileName: string; content: CloudContent },
  ): Promise<{ file: CloudFile; name: string; content: CloudContent }> {
    const taken = new Set<string>();
    const key = (name: string) => name.toLowerCase();
    for (const f of await provider.listFiles(folderId)) taken.add(key(f.name));
    for (const note of await this.metadataManager.findNotesByProvider(provider.name)) taken.add(key(note.fileName));
    for (let n = 1; n <= NAME_TRIES; n++) {
      const { name, fileName, content } = candidate(n);
      if (taken.has(key(storedName(fileName, content)))) continue;
      try {
        return { file: await this.fileSynchronizer.uploadNote(provider, folderId, fileName, content), name, content };
      } catch (error) {
        if (!isNameTaken(error)) throw error;
        taken.add(key(storedName(fileName, content)));
      }
    }
    throw new Error(`No free name for ${quoted(candidate(1).name)}`);
  }

  async createNote(providerName: string, rawTitle: string, libraryId?: string): Promise<NoteMetadata> {
    await this.providersReady;
    const provider = this.providers.get(providerName);
    if (!provider) this.fail(`Provider ${providerName} not found`);
    if (!rawTitle || rawTitle.trim() === '') this.fail('Note title cannot be empty');
    const title = rawTitle.trim();
    const opId = `create_note_${Date.now()}`;
    cloudToastService.showLoading(opId, `Creating note ${quoted(title)}...`);
    const context = { operation: 'createNote', provider: providerName, fileName: title };
    let created = title;
    try {
      const note = await this.withRetry(async () => {
        const meta = await this.metadataManager.getProviderMetadata(providerName);
        if (!meta?.connected || !meta.applicationFolderId) throw new Error(`Provider ${providerName} is not connected`);
        cloudToastService.updateProgress(opId, 25, `Preparing file ${quoted(title)}...`);
        cloudToastService.updateProgress(opId, 50, `Uploading to ${provider.displayName}...`);
        // A title that another note's file holds gets a number ("Delta 2"): nothing is written over.
        const made = await this.reach(providerName).withOfflineFallback(
          () =>
            this.uploadNew(provider, libraryId || meta.applicationFolderId!, (n) => {
              const name = n < 2 ? title : `${title} ${n}`;
              return { name, fileName: noteFileName(title, n), content: `# ${name}\n\nCreated on ${new Date().toLocaleDateString()}\n` };
            }),
          () => {
            throw new Error('Cannot create notes while offline');
          },
          'createNote',
        );
        const { file, content } = made;
        created = made.name;
        const libraryName = libraryId ? this.getLocalLibraries().find((l) => l.id === libraryId)?.name : undefined;
        const record = this.record(file, { title: created, provider: providerName, content, libraryId, libraryName });
        cloudToastService.updateProgress(opId, 90, 'Saving note metadata...');
        await this.metadataManager.addNote(record);
        return record;
      }, context);
      cloudToastService.completeOperation(opId, `Created note ${quoted(created)}`, 'success');
      return note;
    } catch (error) {
      consoleLine.error('[CloudManager] Error in createNote:', error);
      const e = CloudErrorHandler.enhanceError(error, context);
      cloudToastService.completeOperation(opId, CloudErrorHandler.getUserFriendlyMessage(e, cloudToastService.text), 'error');
      log.error('createNote failed:', e);
      throw e;
    }
  }

  async uploadFile(address: string, fileName: string, content: CloudContent): Promise<NoteMetadata> {
    await this.providersReady;
    const { name, libraryId } = parseAddress(address);
    const provider = this.providers.get(name);
    if (!provider) throw new Error(`Provider ${address} not found`);
    const opId = `upload_file_${Date.now()}`;
    cloudToastService.showLoading(opId, `Uploading ${quoted(fileName)}...`);
    try {
      const meta = await this.getProviderMetadata(address);
      if (!meta?.connected || !meta.applicationFolderId) throw new Error(`Provider ${address} is not connected`);
      cloudToastService.updateProgress(opId, 30, `Uploading to ${meta.displayName || provider.displayName}...`);
      const { file, name: stored } = await this.uploadNew(provider, meta.applicationFolderId, (n) => {
        const name = numberedName(fileName, n);
        return { name, fileName: name, content };
      });
      const title = titleOf(stored);
      const library = libraryId ? this.getLocalLibraries().find((l) => l.id === libraryId) : undefined;
      const record = this.record(file, { title, provider: name, content, libraryId: library?.id ?? libraryId, libraryName: library?.name });
      await this.metadataManager.addNote(record);
      cloudToastService.completeOperation(opId, `Uploaded ${quoted(stored)} successfully`, 'success');
      return record;
    } catch (error) {
      log.error('uploadFile failed:', error);
      cloudToastService.completeOperation(opId, `Upload failed: ${messageOf(error, 'Unknown error')}`, 'error');
      throw error;
    }
  }

  async listNotes(providerName?: string): Promise<NoteMetadata[]> {
    const read = () => (providerName ? this.metadataManager.findNotesByProvider(providerName) : this.metadataManager.loadMetadata());
    try {
      return await this.offline.withOfflineFallback(read, read, 'listNotes');
    } catch (error) {
      const e = CloudErrorHandler.enhanceError(error, { operation: 'listNotes', provider: providerName });
      log.error('listNotes failed:', e);
      throw e;
    }
  }

  private async noteAndProvider(noteId: string) {
    await this.providersReady;
    const note = await this.metadataManager.findNote(noteId);
    if (!note) this.fail(`Note with id ${noteId} not found`);
    return note;
  }

  async openNote(noteId: string): Promise<CloudContent> {
    const note = await this.noteAndProvider(noteId);
    const opId = `open_note_${noteId}_${Date.now()}`;
    cloudToastService.showLoading(opId, `Opening ${quoted(note.title)}...`);
    const context = { operation: 'openNote', provider: note.provider, noteId, fileName: note.title };
    try {
      const provider = this.providers.get(note.provider);
      if (!provider) throw new Error(`Provider ${note.provider} not found`);
      const content = await this.withRetry(async () => {
        if (!(await provider.isAuthenticated())) throw new Error(`Provider ${note.provider} is not authenticated`);
        cloudToastService.updateProgress(opId, 50, `Downloading from ${provider.displayName}...`);
        return this.reach(note.provider).withOfflineFallback<CloudContent>(
          () => this.fileSynchronizer.downloadNote(provider, noteFile(note)),
          () => offlinePlaceholder(note.title),
          'openNote',
        );
      }, context);
      // What a note kept here last read: its file is known again by this content after a move.
      if (note.provider === LOCAL && content !== offlinePlaceholder(note.title) && calculateChecksum(content) !== note.checksum) {
        await this.metadataManager.updateNote(noteId, { checksum: calculateChecksum(content) });
      }
      cloudToastService.completeOperation(opId, `Opened ${quoted(note.title)}`, 'success');
      return content;
    } catch (error) {
      const e = CloudErrorHandler.enhanceError(error, context);
      cloudToastService.completeOperation(opId, CloudErrorHandler.getUserFriendlyMessage(e, cloudToastService.text), 'error');
      log.error('openNote failed:', e);
      throw e;
    }
  }

  /**
   * Writes the content into the note. Offline, the save is held (the newest content per note) and
   * runs when the machine is online again; `done` settles once it has really been stored.
   * `expect`: for a note kept in a folder here, the file the save may replace (as the look before
   * it saw it); when another file now holds the name, nothing is written and the error says the
   * file changed on disk (isChangedOnDisk): the caller asks the user what to do.
   */
  async saveNote(noteId: string, content: CloudContent, expect?: DiskIdentity | null): Promise<SaveOutcome> {
    const note = await this.noteAndProvider(noteId);
    if (content === offlinePlaceholder(note.title)) this.fail(new TextError('safeguards.offline_placeholder_not_saved'));
    const opId = `save_note_${noteId}_${Date.now()}`;
    cloudToastService.showLoading(opId, `Saving ${quoted(note.title)}...`);
    const context = { operation: 'saveNote', provider: note.provider, noteId, fileName: note.title };
    try {
      const provider = this.providers.get(note.provider);
      if (!provider) throw new Error(`Provider ${note.provider} not found`);
      const outcome = await this.withRetry<SaveOutcome>(async () => {
        // Offline nothing can be checked with the service (a sign-in check would only fail and
        // be retried): the save is held for the return online. A folder here is written at once.
        if (!this.reach(note.provider).isCurrentlyOnline()) return { queued: true, done: this.queueSave(note, content) };
        if (!(await provider.isAuthenticated())) throw new Error(`Provider ${note.provider} is not authenticated`);
        cloudToastService.updateProgress(opId, 50, `Uploading changes to ${provider.displayName}...`);
        const file = await this.fileSynchronizer.updateNote(provider, note.cloudFileId, content, undefined, expect);
        await this.metadataManager.updateNote(noteId, {
          lastModified: asDate(file.modifiedTime),
          lastSynced: new Date(),
          size: typeof file.size === 'number' ? file.size : note.size,
          checksum: calculateChecksum(content),
          ...(file.diskId ? { diskId: file.diskId } : {}),
        });
        return { queued: false };
      }, context);
      if (outcome.queued) cloudToastService.completeOperation(opId, `${quoted(note.title)} will be saved when online`, 'success');
      else cloudToastService.completeOperation(opId, `Saved ${quoted(note.title)}`, 'success');
      return outcome;
    } catch (error) {
      const e = CloudErrorHandler.enhanceError(error, context);
      if (fs.isChangedOnDisk(e)) cloudToastService.completeOperation(opId, `Not saved: ${quoted(note.title)} was changed on disk`, 'warning');
      else cloudToastService.completeOperation(opId, CloudErrorHandler.getUserFriendlyMessage(e, cloudToastService.text), 'error');
      log.error('saveNote failed:', e);
      throw e;
    }
  }

  /** True while a save waits for the machine to be online (the page warns before unloading). */
  hasPendingSaves(): boolean {
    return this.pending.size > 0;
  }

  private queueSave(note: NoteMetadata, content: CloudContent): Promise<void> {
    const entry = this.pending.get(note.id);
    const done = new Promise<void>((resolve, reject) => {
      if (entry) {
        entry.content = content;
        entry.waiters.push({ resolve, reject });
      } else this.pending.set(note.id, { content, title: note.title, waiters: [{ resolve, reject }], running: false });
    });
    if (!entry) this.scheduleFlush(note.id);
    return done;
  }

  private scheduleFlush(noteId: string): void {
    const entry = this.pending.get(noteId);
    if (!entry) return;
    this.offline.queueForOnline(() => this.flush(noteId), `save note ${entry.title}`);
  }

  private async flush(noteId: string): Promise<void> {
    const entry = this.pending.get(noteId);
    if (!entry || entry.running) return;
    entry.running = true;
    const content = entry.content;
    let outcome: SaveOutcome;
    try {
      outcome = await this.saveNote(noteId, content);
    } catch (error) {
      entry.running = false;
      if (isNetworkError(error)) {
        // Nothing is lost: the save stays pending and is tried again at the next return online.
        this.offline.updateOnlineStatus(false);
        this.scheduleFlush(noteId);
        return;
      }
      this.pending.delete(noteId);
      entry.waiters.forEach((w) => w.reject(error));
      return;
    }
    entry.running = false;
    // Offline again (saveNote held it once more), or newer text arrived while this one was uploading.
    if (outcome.queued) {
      this.scheduleFlush(noteId);
      return;
    }
    if (entry.content !== content) {
      await this.flush(noteId);
      return;
    }
    this.pending.delete(noteId);
    entry.waiters.forEach((w) => w.resolve());
  }

  async deleteNote(noteId: string): Promise<void> {
    try {
      const note = await this.noteAndProvider(noteId);
      const provider = this.providers.get(note.provider);
      if (!provider) throw new Error(`Provider ${note.provider} not found`);
      if (!(await provider.isAuthenticated())) throw new Error(`Provider ${note.provider} is not authenticated`);
      await provider.deleteFile(note.cloudFileId);
      await this.metadataManager.removeNote(noteId);
      this.pending.delete(noteId);
    } catch (error) {
      log.error('deleteNote failed:', error);
      throw error;
    }
  }

  async syncNotes(providerName?: string): Promise<SyncResult> {
    await this.providersReady;
    const errors: string[] = [];
    let processed = 0;
    // A library on this computer syncs whatever the network does; a cloud store waits until the
    // machine is online. With nothing connected within reach, the sync is refused as a whole.
    const names = providerName ? [providerName] : [...this.providers.keys()];
    const held = names.filter((name) => !this.reach(name).isCurrentlyOnline());
    const within = names.filter((name) => !held.includes(name));
    const connected = async (list: string[]) => {
      for (const name of list) if ((await this.metadataManager.getProviderMetadata(name))?.connected) return true;
      return false;
    };
    if (held.length && !(await connected(within))) {
      cloudToastService.showWarning('Cannot sync while offline');
      return { success: false, filesProcessed: 0, errors: ['Cannot sync while offline'], lastSyncTime: new Date() };
    }
    if (await connected(held)) errors.push('Cannot sync while offline');
    const opId = `sync_${providerName ?? 'all'}_${Date.now()}`;
    cloudToastService.showLoading(opId, 'Discovering and synchronizing notes...');
    try {
      await this.withRetry(
        async () => {
          for (const name of within) {
            processed += await this.syncProvider(name, errors);
          }
        },
        { operation: 'syncNotes', provider: providerName },
        1,
      );
    } catch (error) {
      errors.push(`Sync operation failed: ${this.userText(error, { operation: 'syncNotes', provider: providerName })}`);
      cloudToastService.completeOperation(opId, 'Sync failed', 'error');
      return { success: false, filesProcessed: processed, errors, lastSyncTime: new Date() };
    }
    cloudToastService.activeOperations.delete(opId);
    cloudToastService.showSyncResult(processed, errors, opId);
    return { success: errors.length === 0, filesProcessed: processed, errors, lastSyncTime: new Date() };
  }

  private async syncProvider(name: string, errors: string[]): Promise<number> {
    const provider = this.providers.get(name);
    if (!provider) {
      errors.push(`Provider ${name} not found`);
      return 0;
    }
    let processed = 0;
    try {
      const meta = await this.metadataManager.getProviderMetadata(name);
      if (!meta?.connected) return 0;
      if (!(await provider.isAuthenticated())) {
        errors.push(`Provider ${name} is not authenticated`);
        return 0;
      }
      let listed: Set<string> | null = null;
      if (meta.applicationFolderId) {
        try {
          const files = await provider.listFiles(meta.applicationFolderId);
          listed = new Set(files.map((f) => f.id));
          const before = await this.metadataManager.findNotesByProvider(name);
          const known = new Set(before.map((n) => n.cloudFileId));
          if (name === LOCAL) await this.repairLocalNotes(provider, before, files);
          await this.refreshFileDetails(await this.metadataManager.findNotesByProvider(name), files);
          const found: NoteMetadata[] = [];
          for (const file of files) {
            if (known.has(file.id)) continue;
            const note: NoteMetadata = {
              id: generateNoteId(),
              title: file.name.replace(/\.(md|qvlt)$/, ''),
              fileName: file.name,
              provider: name,
              cloudFileId: file.id,
              lastModified: asDate(file.modifiedTime),
              lastSynced: new Date(),
              size: typeof file.size === 'number' ? file.size : 0,
              checksum: 'unknown',
            };
            if (file.libraryId) note.libraryId = file.libraryId;
            if (file.libraryName) note.libraryName = file.libraryName;
            if (file.diskId) note.diskId = file.diskId;
            found.push(note);
          }
          // One write for the whole folder: a large library must not hold the page for seconds.
          try {
            for (const [note, why] of await this.metadataManager.addNotes(found)) {
              errors.push(`Failed to add new file ${note.fileName}: ${why}`);
            }
          } catch (error) {
            errors.push(`Failed to add new file ${found[0]?.fileName ?? ''}: ${messageOf(error, 'Unknown error')}`);
          }
        } catch (error) {
          listed = null;
          errors.push(`Failed to discover files: ${messageOf(error, 'Unknown error')}`);
        }
      }
      for (const note of [...(await this.metadataManager.findNotesByProvider(name))]) {
        // Only a complete listing that could have held the note's name proves the file is gone.
        if (listed && !listed.has(note.cloudFileId) && listableBy(name, note.fileName)) {
          await this.metadataManager.removeNote(note.id);
          processed += 1;
          continue;
        }
        const context = { operation: 'syncNote', provider: name, noteId: note.id, fileName: note.title };
        try {
          const result = await this.withRetry(() => this.fileSynchronizer.syncNote(provider, note), context, 2);
          if (result.success) processed += result.filesProcessed;
          else errors.push(...result.errors);
        } catch (error) {
          errors.push(`Failed to sync note ${note.title}: ${this.userText(error, context)}`);
        }
      }
      await this.metadataManager.updateProviderMetadata(name, { ...meta, lastSync: new Date() });
    } catch (error) {
      errors.push(`Failed to sync provider ${name}: ${this.userText(error, { operation: 'syncNotes', provider: name })}`);
    }
    return processed;
  }

  /**
   * A listed file changed since its note was recorded: the note takes its size and time as it now
   * is, and, in a folder here, which file it is (another program may have saved it as a new file
   * under the name), so that a later move of it is still followed.
   */
  private async refreshFileDetails(notes: NoteMetadata[], files: CloudFile[]): Promise<void> {
    const byId = new Map(files.map((f) => [f.id, f]));
    const patches = new Map<string, Partial<NoteMetadata>>();
    for (const note of notes) {
      const file = byId.get(note.cloudFileId);
      if (!file) continue;
      const patch: Partial<NoteMetadata> = {};
      if (typeof file.size === 'number' && file.size !== note.size) {
        Object.assign(patch, { size: file.size, lastModified: asDate(file.modifiedTime) });
      }
      const time = asDate(file.modifiedTime);
      if (file.diskId && (file.diskId !== note.diskId || time.getTime() !== asDate(note.lastModified).getTime())) {
        Object.assign(patch, { diskId: file.diskId, lastModified: time });
      }
      if (Object.keys(patch).length) patches.set(note.id, patch);
    }
    await this.metadataManager.updateNotes(patches);
  }

  /**
   * The listed file that is provably the note's own, when its own id is no longer listed: the file
   * at the same place (an id written another way), the same file moved within the library (device,
   * inode, size and time unchanged), or a file holding exactly the content the note last read or
   * wrote. A file that only shares the note's name belongs to someone else: the note is then
   * unmatched, and the sync drops it like any note whose file is gone.
   */
  private async ownFile(provider: CloudStorageProvider, note: NoteMetadata, free: CloudFile[]): Promise<CloudFile | undefined> {
    const path = provider.localPathOf?.(note.cloudFileId) ?? null;
    const samePlace = path ? free.find((f) => provider.localPathOf?.(f.id) === path) : undefined;
    if (samePlace) return samePlace;
    const time = asDate(note.lastModified).getTime();
    const moved = note.diskId
      ? free.find((f) => f.diskId === note.diskId && f.size === note.size && asDate(f.modifiedTime).getTime() === time)
      : undefined;
    if (moved) return moved;
    if (!/^sha256:[0-9a-f]+$/.test(note.checksum)) return undefined;
    for (const f of free.filter((c) => c.size === note.size)) {
      try {
        if (calculateChecksum(await provider.downloadFile(f.id)) === note.checksum) return f;
      } catch {
        // Unreadable: not provably the note's.
      }
    }
    return undefined;
  }

  /** Points local-library notes at their listed file: by id, else only at a file provably theirs. */
  private async repairLocalNotes(provider: CloudStorageProvider, notes: NoteMetadata[], files: CloudFile[]): Promise<void> {
    const listed = new Set(files.map((f) => f.id));
    const claimed = new Set(notes.map((n) => n.cloudFileId).filter((id) => listed.has(id)));
    for (const note of notes) {
      let file = files.find((f) => f.id === note.cloudFileId);
      if (!file) {
        const free = files.filter((f) => !claimed.has(f.id) && (!note.libraryId || !f.libraryId || f.libraryId === note.libraryId));
        file = await this.ownFile(provider, note, free);
        if (!file) continue;
        claimed.add(file.id);
      }
      const patch: Partial<NoteMetadata> = {};
      if (file.id !== note.cloudFileId) patch.cloudFileId = file.id;
      if (file.name !== note.fileName) patch.fileName = file.name;
      if (file.libraryId && file.libraryId !== note.libraryId) patch.libraryId = file.libraryId;
      if (file.libraryName && file.libraryName !== note.libraryName) patch.libraryName = file.libraryName;
      if (Object.keys(patch).length) await this.metadataManager.updateNote(note.id, patch);
    }
  }

  async isProviderConnected(name: string): Promise<boolean> {
    try {
      await this.providersReady;
      const provider = this.providers.get(name);
      if (!provider) return false;
      const meta = await this.metadataManager.getProviderMetadata(name);
      if (!meta?.connected) return false;
      return await provider.isAuthenticated();
    } catch (error) {
      log.error('isProviderConnected failed:', error);
      return false;
    }
  }

  async getProviderMetadata(address: string): Promise<ProviderMetadata | null> {
    const { name, libraryId } = parseAddress(address);
    let record = await this.metadataManager.getProviderMetadata(name);
    const local = name === LOCAL ? this.local() : undefined;
    if (local && !record?.connected && (await local.isAuthenticated().catch(() => false))) {
      record = {
        connected: true,
        applicationFolderId: local.getStoredPath?.() || localStorage.getItem(LEGACY_PATH_KEY) || LOCAL,
        lastSync: new Date(),
        displayName: local.displayName,
        icon: local.icon,
      };
      await this.metadataManager.updateProviderMetadata(name, record);
    }
    if (libraryId && record) {
      const library = this.getLocalLibraries().find((l) => l.id === libraryId);
      if (library) return { ...record, applicationFolderId: library.id, displayName: library.name };
    }
    return record;
  }

  generateNoteId(): string {
    return generateNoteId();
  }
  sanitizeFileName(title: string): string {
    return sanitizeFileName(title);
  }
  calculateChecksum(content: CloudContent | null | undefined): string {
    return calculateChecksum(content);
  }
}
