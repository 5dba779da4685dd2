// Moves note contents between the program and one storage provider: single downloads, uploads and
// updates, each under a time limit and a retry, and the checksum decision for one note.
import { CloudErrorHandler, type CloudContent, type CloudFile, type CloudStorageProvider, type DiskIdentity, type RetryOptions } from '../cloud';
import { createLogger } from '../platform';
import { calculateChecksum, isBytes, type NoteMetadata } from './metadata';

export interface SyncResult {
  success: boolean;
  filesProcessed: number;
  errors: string[];
  lastSyncTime: Date;
}

export type Progress = (percent: number) => void;

const DOWNLOAD_LIMIT_MS = 30_000;
const WRITE_LIMIT_MS = 60_000;
const consoleLine = createLogger('', { always: true });

const isContent = (c: unknown): c is CloudContent => typeof c === 'string' || isBytes(c);

function checkContent(content: unknown): void {
  if (content === undefined || content === null || content === '' || !isContent(content)) {
    throw new Error('Content must be a non-empty string or Uint8Array');
  }
}

/** The name a file is stored under: text named without an extension becomes a ".md" file. */
export const storedName = (fileName: string, content: CloudContent): string =>
  typeof content === 'string' && !fileName.includes('.') ? `${fileName}.md` : fileName;

function checkCloudFile(file: CloudFile | null | undefined, what: 'upload' | 'update'): CloudFile {
  if (!file || typeof file !== 'object' || !file.id || !file.name) throw new Error(`Invalid cloud file returned from ${what}`);
  return file;
}

export class FileSynchronizer {
  readonly retryOptions: Partial<RetryOptions>;

  constructor(retryOptions?: Partial<RetryOptions>) {
    this.retryOptions = { maxRetries: 3, baseDelay: 1000, maxDelay: 10_000, ...retryOptions };
  }

  calculateChecksum(content: CloudContent | null | undefined): string {
    return calculateChecksum(content);
  }

  downloadNote(provider: CloudStorageProvider, file: CloudFile, progress?: Progress): Promise<CloudContent> {
    return CloudErrorHandler.withRetry(
      async () => {
        progress?.(0);
        const content: unknown = await CloudErrorHandler.withTimeout(provider.downloadFile(file.id), DOWNLOAD_LIMIT_MS);
        progress?.(75);
        if (!isContent(content)) throw new Error('Downloaded content is not a valid string or Uint8Array');
        progress?.(100);
        return content;
      },
      { operation: 'downloadNote', fileName: file.name },
      this.retryOptions,
    );
  }

  uploadNote(provider: CloudStorageProvider, folderId: string, fileName: string, content: CloudContent, progress?: Progress): Promise<CloudFile> {
    return CloudErrorHandler.withRetry(
      async () => {
        if (!fileName || fileName.trim() === '') throw new Error('File name cannot be empty');
        checkContent(content);
        progress?.(0);
        const name = storedName(fileName, content);
        progress?.(25);
        const file = await CloudErrorHandler.withTimeout(provider.uploadFile(folderId, name, content), WRITE_LIMIT_MS);
        progress?.(90);
        checkCloudFile(file, 'upload');
        progress?.(100);
        return file;
      },
      { operation: 'uploadNote', fileName },
      this.retryOptions,
    );
  }

  /** `expect`: the file the update may replace (see CloudStorageProvider.updateFile). */
  updateNote(
    provider: CloudStorageProvider,
    fileId: string,
    content: CloudContent,
    progress?: Progress,
    expect?: DiskIdentity | null,
  ): Promise<CloudFile> {
    return CloudErrorHandler.withRetry(
      async () => {
        if (!fileId || fileId.trim() === '') throw new Error('File ID cannot be empty');
        checkContent(content);
        progress?.(0);
        progress?.(25);
        const file = await CloudErrorHandler.withTimeout(provider.updateFile(fileId, content, expect), WRITE_LIMIT_MS);
        progress?.(90);
        checkCloudFile(file, 'update');
        progress?.(100);
        return file;
      },
      { operation: 'updateNote' },
      this.retryOptions,
    );
  }

  /** The cloud side wins a conflict. */
  resolveConflict(_local: CloudContent, cloud: CloudContent, note: NoteMetadata): CloudContent {
    consoleLine.log(`Conflict detected for note ${note.title}. Using cloud version.`);
    return cloud;
  }

  async syncNote(provider: CloudStorageProvider, note: NoteMetadata, localContent?: CloudContent): Promise<SyncResult> {
    let processed = 0;
    try {
      const file: CloudFile = {
        id: note.cloudFileId,
        name: note.fileName,
        modifiedTime: note.lastModified,
        size: note.size,
        mimeType: 'text/markdown',
      };
      const cloud = await this.downloadNote(provider, file);
      const cloudSum = calculateChecksum(cloud);
      if (localContent === undefined) processed = 1;
      else {
        const localSum = calculateChecksum(localContent);
        if (localSum !== note.checksum && cloudSum !== note.checksum) {
          await this.updateNote(provider, note.cloudFileId, this.resolveConflict(localContent, cloud, note));
          processed = 1;
        } else if (localSum !== cloudSum) {
          if (note.checksum === cloudSum) await this.updateNote(provider, note.cloudFileId, localContent);
          processed = 1;
        }
      }
      return { success: true, filesProcessed: processed, errors: [], lastSyncTime: new Date() };
    } catch (error) {
      consoleLine.error(`Error syncing note ${note.title}:`, error);
      return {
        success: false,
        filesProcessed: processed,
        errors: [(error as Error)?.message || 'Unknown sync error'],
        lastSyncTime: new Date(),
      };
    }
  }
}
