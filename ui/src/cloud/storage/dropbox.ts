// Dropbox: notes in the folder "/Rizurazede"; every file is identified by its display path. One
// class does the work; on the desktop it signs in through the shared OAuth engine, in the browser
// through a pop-up of its own with PKCE and state, keeping its tokens in the credential store.
import { createLogger } from '../../platform';
import { ENDPOINTS } from '../../config/endpoints';
import { DropboxOAuthProvider } from '../auth/providers';
import { DROPBOX_CONFIG, getDropboxConfigMessage, isDropboxConfigured } from '../config/dropbox-credentials';
import { ProviderHttpError, nameTakenError } from './errors';
import { EngineSignIn, SignedInProvider, adapterSettings, type ProviderSignIn } from './signIn';
import { PopupSignIn } from './popupSignIn';
import { APPLICATION_FOLDER_NAME, contentByName, type CloudContent, type CloudFile } from './types';

const FOLDER_PATH = `/${APPLICATION_FOLDER_NAME}`;

interface DropboxEntry {
  '.tag'?: string;
  id?: string;
  name: string;
  path_display?: string;
  server_modified?: string;
  client_modified?: string;
  size?: number;
}

/** JSON for the Dropbox-API-Arg header: HTTP headers are not UTF-8, so non-ASCII goes as \uXXXX. */
export function dropboxApiArg(value: object): string {
  return JSON.stringify(value).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

export function mapDropboxErrorToMessage(status: number, body: string): string {
  let summary = '';
  try {
    summary = String((JSON.parse(body) as { error_summary?: unknown }).error_summary ?? '');
  } catch {
    /* not JSON */
  }
  if (status === 401) return 'Your Dropbox session has expired. Please reconnect.';
  if (status === 403) return "RizuRazede doesn't have permission to access Dropbox. Please reconnect and grant permissions.";
  if (status === 404) return 'The requested file or folder was not found in Dropbox.';
  if (status === 409) {
    if (summary.includes('not_found')) return 'The requested file or folder was not found in Dropbox.';
    if (summary.includes('conflict')) return 'A file with this name already exists in Dropbox.';
    return 'A conflict occurred with Dropbox. Please try again.';
  }
  if (status === 413) return 'File is too large for Dropbox. Please reduce the file size.';
  if (status === 429) return 'Dropbox rate limit reached. Please try again in a few minutes.';
  if ([500, 502, 503, 504].includes(status)) return 'Dropbox is experiencing issues. Please try again later.';
  if (status >= 500) return 'Dropbox server error. Please try again later.';
  if (status >= 400) return `Dropbox API error (${status}). Please try again.`;
  return `Dropbox API error: ${status}`;
}

export function mapDropboxFileToCloudFile(entry: DropboxEntry): CloudFile {
  return {
    id: entry.path_display ?? entry.id ?? '',
    name: entry.name,
    modifiedTime: new Date(entry.server_modified ?? entry.client_modified ?? Date.now()),
    size: entry.size ?? 0,
    mimeType: 'text/markdown',
  };
}

/** Dropbox, signed in by the sign-in it is given. */
export class Dropbox extends SignedInProvider {
  constructor(signIn: ProviderSignIn, logTag: string) {
    super({ name: 'dropbox', displayName: 'Dropbox', icon: '📂', configured: isDropboxConfigured, message: getDropboxConfigMessage }, signIn, logTag);
  }

  protected get apiBase(): string {
    return `${ENDPOINTS.dropboxApi}/2`;
  }
  protected get contentBase(): string {
    return `${ENDPOINTS.dropboxContent}/2`;
  }

  protected async makeApiCall<T>(address: string, init: RequestInit & { headers?: Record<string, string> } = {}): Promise<T> {
    const token = await this.getValidAccessToken();
    const response = await fetch(address, {
      ...init,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', ...init.headers },
    });
    if (!response.ok) {
      const text = await response.text().catch(() => '');
      this.log.error('API error:', { address, status: response.status, statusText: response.statusText, body: text, operation: init.method ?? 'GET' });
      throw new ProviderHttpError(mapDropboxErrorToMessage(response.status, text), response.status, text);
    }
    return (await response.json()) as T;
  }

  private rpc<T>(route: string, body: object): Promise<T> {
    return this.makeApiCall<T>(`${this.apiBase}${route}`, { method: 'POST', body: JSON.stringify(body) });
  }

  protected async findApplicationFolder(): Promise<string | null> {
    try {
      const meta = await this.rpc<DropboxEntry>('/files/get_metadata', { path: FOLDER_PATH });
      return meta['.tag'] === 'folder' ? (meta.path_display ?? FOLDER_PATH) : null;
    } catch (error) {
      if ((error as ProviderHttpError).status === 409) return null;
      throw error;
    }
  }

  async createApplicationFolder(): Promise<string> {
    try {
      const found = await this.findApplicationFolder();
      if (found) return found;
      const created = await this.rpc<{ metadata: DropboxEntry }>('/files/create_folder_v2', { path: FOLDER_PATH, autorename: false });
      return created.metadata.path_display ?? FOLDER_PATH;
    } catch (error) {
      if ((error as ProviderHttpError).status === 409) return FOLDER_PATH;
      this.log.error('Error creating application folder:', error);
      throw error;
    }
  }

  /** Every entry of the folder, following the listing's continuation cursor to the last page. */
  async listFiles(folderPath: string): Promise<CloudFile[]> {
    try {
      const entries: DropboxEntry[] = [];
      let page = await this.rpc<{ entries: DropboxEntry[]; cursor?: string; has_more?: boolean }>('/files/list_folder', {
        path: folderPath,
        recursive: false,
        include_deleted: false,
      });
      entries.push(...(page.entries ?? []));
      while (page.has_more && page.cursor) {
        page = await this.rpc('/files/list_folder/continue', { cursor: page.cursor });
        entries.push(...(page.entries ?? []));
      }
      return entries
        .filter((e) => e['.tag'] === 'file' && (e.name.endsWith('.md') || e.name.endsWith('.qvlt')))
        .map(mapDropboxFileToCloudFile);
    } catch (error) {
      this.log.error('Error listing files:', error);
      throw error;
    }
  }

  async downloadFile(filePath: string): Promise<CloudContent> {
    try {
      const token = await this.getValidAccessToken();
      const response = await fetch(`${this.contentBase}/files/download`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Dropbox-API-Arg': dropboxApiArg({ path: filePath }) },
      });
      if (!response.ok) throw new Error(`Download failed: ${response.status} ${response.statusText}`);
      const bytes = new Uint8Array(await response.arrayBuffer());
      const header = response.headers.get('Dropbox-API-Result');
      let name: string | undefined;
      if (header) {
        try {
          name = String((JSON.parse(header) as { name?: unknown }).name ?? '');
        } catch {
          this.log.warn('Failed to parse Dropbox-API-Result header');
        }
      }
      return contentByName(bytes, name);
    } catch (error) {
      this.log.error('Error downloading file:', error);
      throw error;
    }
  }

  private async upload(path: string, mode: 'add' | 'overwrite', content: CloudContent, failure: string): Promise<CloudFile> {
    const token = await this.getValidAccessToken();
    const response = await fetch(`${this.contentBase}/files/upload`, {
      method: 'POST',
      headers: {
        Authorization: `Bearer ${token}`,
        'Content-Type': 'application/octet-stream',
        'Dropbox-API-Arg': dropboxApiArg({ path, mode, autorename: false, mute: false }),
      },
      body: content as BodyInit,
    });
    if (!response.ok) {
      const text = await response.text().catch(() => '');
      if (mode === 'add' && response.status === 409 && text.includes('conflict')) throw nameTakenError('Dropbox');
      throw new Error(`${failure}: ${response.status} ${response.statusText} - ${text}`);
    }
    return mapDropboxFileToCloudFile((await response.json()) as DropboxEntry);
  }

  async uploadFile(folderPath: string, fileName: string, content: CloudContent): Promise<CloudFile> {
    try {
      return await this.upload(`${folderPath}/${fileName}`, 'add', content, 'Upload failed');
    } catch (error) {
      this.log.error('Error uploading file:', error);
      throw error;
    }
  }

  async updateFile(filePath: string, content: CloudContent): Promise<CloudFile> {
    try {
      return await this.upload(filePath, 'overwrite', content, 'Update failed');
    } catch (error) {
      this.log.error('Error updating file:', error);
      throw error;
    }
  }

  async deleteFile(filePath: string): Promise<void> {
    try {
      await this.rpc('/files/delete_v2', { path: filePath });
    } catch (error) {
      this.log.error('Error deleting file:', error);
      throw error;
    }
  }
}

/** Desktop: the shared OAuth engine signs in, keeps, validates and refreshes the tokens. */
export class OAuthDropboxProvider extends Dropbox {
  constructor() {
    const addresses = { authorizationUrl: `${ENDPOINTS.dropboxWeb}/oauth2/authorize`, tokenUrl: `${ENDPOINTS.dropboxApi}/oauth2/token` };
    super(new EngineSignIn(new DropboxOAuthProvider(adapterSettings(DROPBOX_CONFIG, addresses))), 'OAuthDropboxProvider');
  }
}

/** Browser mode: a pop-up sign-in with PKCE and state; tokens in the credential store. */
export class DropboxProvider extends Dropbox {
  constructor() {
    super(dropboxPopupSignIn(), 'DropboxProvider');
  }
}

/** The pop-up sign-in against Dropbox's own token endpoint. */
function dropboxPopupSignIn(): PopupSignIn {
  return new PopupSignIn({
    prefix: 'dropbox',
    displayName: 'Dropbox',
    settings: DROPBOX_CONFIG,
    authorizeUrl: `${ENDPOINTS.dropboxWeb}/oauth2/authorize`,
    authorizeExtras: { token_access_type: 'offline' },
    tokenUrl: `${ENDPOINTS.dropboxWeb}/oauth2/token`,
    log: createLogger('DropboxProvider'),
    async revokeToken(token) {
      const response = await fetch(`${ENDPOINTS.dropboxApi}/2/auth/token/revoke`, { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
      if (!response.ok) throw new Error(`Token revocation failed: ${response.status}`);
    },
  });
}
