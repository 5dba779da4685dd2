// The one interface every storage place implements, and the records it passes.

/** Content of a note: text for Markdown and text notes, bytes for encrypted ".qvlt" notes. */
export type CloudContent = string | Uint8Array;

export interface CloudFile {
  id: string;
  name: string;
  modifiedTime: Date;
  size: number;
  mimeType: string;
  downloadUrl?: string;
  libraryId?: string;
  libraryName?: string;
  /** Which file this is on this machine (device and inode), for a place that keeps its files here. */
  diskId?: string;
}

/** The file a write may replace, as the place named it when it was read or written (see `diskId`). */
export interface DiskIdentity {
  fileId: string;
  size: number;
  mtime: number | null;
}

export interface ProviderAuthResult {
  success: boolean;
  accessToken?: string;
  refreshToken?: string;
  expiresAt?: Date;
  error?: string;
}

export interface CloudStorageProvider {
  readonly name: string;
  readonly displayName: string;
  readonly icon: string;
  /** False when this build carries no settings for the provider (it cannot sign in at all). */
  isSetUp?(): boolean;
  authenticate(argument?: string): Promise<ProviderAuthResult>;
  isAuthenticated(): Promise<boolean>;
  disconnect(): Promise<void>;
  createApplicationFolder(): Promise<string>;
  listFiles(folderId: string): Promise<CloudFile[]>;
  downloadFile(fileId: string): Promise<CloudContent>;
  uploadFile(folderId: string, fileName: string, content: CloudContent): Promise<CloudFile>;
  /**
   * `expect`, for a place that keeps its files here: the file the write may replace; when another
   * file now holds the name, nothing is written and the error says the file changed on disk.
   */
  updateFile(fileId: string, content: CloudContent, expect?: DiskIdentity | null): Promise<CloudFile>;
  deleteFile(fileId: string): Promise<void>;
  /** The file's path on this machine, for a place that keeps its files in folders here; else null. */
  localPathOf?(fileId: string): string | null;
}

/** Connecting a provider this build has no settings for: the one thing the user needs to know. */
export class ProviderNotSetUpError extends Error {
  constructor(displayName: string) {
    super(`${displayName} is not set up in this build (see ui/.env.example)`);
    this.name = 'ProviderNotSetUpError';
  }
}

export const APPLICATION_FOLDER_NAME = 'Rizurazede';
export const QVLT_MAGIC_BYTES = new TextEncoder().encode('QVLT02');

/** The size of content as a byte array's length or a text's character count. */
export function contentLength(content: CloudContent): number {
  return content.length;
}

/** Bytes that hold an encrypted document, or that cannot be read as UTF-8 text. */
export function mustStayBytes(bytes: Uint8Array): boolean {
  if (bytes.length >= QVLT_MAGIC_BYTES.length && QVLT_MAGIC_BYTES.every((b, i) => bytes[i] === b)) return true;
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return false;
  } catch {
    return true;
  }
}

/**
 * A downloaded body by the file's name: bytes for a ".qvlt" name; without a name, bytes that are an
 * encrypted document or not UTF-8 stay bytes. Anything else is text.
 */
export function contentByName(bytes: Uint8Array, name: string | null | undefined): CloudContent {
  const binary = name != null ? name.endsWith('.qvlt') : mustStayBytes(bytes);
  return binary ? bytes : new TextDecoder().decode(bytes);
}
