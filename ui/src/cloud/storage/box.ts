// Box: notes in the folder "Rizurazede" under the root folder "0"; files by Box item id. One class
// does the work; on the desktop it signs in through the shared OAuth engine, in the browser through
// the pop-up sign-in with PKCE and state, its token requests going to the same-origin Box token
// relay, and then it repeats a request once after a refresh when Box answers 401.
import { createLogger } from '../../platform';
import { ENDPOINTS } from '../../config/endpoints';
import { BoxOAuthProvider } from '../auth/providers';
import { BOX_CONFIG, getBoxConfigMessage, isBoxConfigured } from '../config/box-credentials';
import { ProviderHttpError, nameTakenError } from './errors';
import { EngineSignIn, SignedInProvider, adapterSettings, type ProviderSignIn } from './signIn';
import { PopupSignIn } from './popupSignIn';
import { APPLICATION_FOLDER_NAME, contentByName, type CloudContent, type CloudFile } from './types';

const PAGE_LIMIT = 1000;
const RELAY_TOKEN = '/api/box-oauth/oauth2/token';
const RELAY_REVOKE = '/api/box-oauth/oauth2/revoke';

interface BoxItem {
  type?: string;
  id: string;
  name: string;
  modified_at?: string;
  size?: number;
}

export function mapBoxErrorToMessage(status: number, body: string): string {
  let parsed: { code?: string; message?: string } = {};
  try {
    parsed = JSON.parse(body) as typeof parsed;
  } catch {
    /* not JSON */
  }
  if (status === 401) return `Box authentication expired (${status}). Please reconnect.`;
  if (status === 403) return `Permission denied (${status}). RizuRazede doesn't have permission to access this resource.`;
  if (status === 404) return `File or folder not found (${status}).`;
  if (status === 409) {
    return parsed.code === 'item_name_in_use'
      ? `A file with this name already exists (${status}).`
      : `Conflict occurred (${status}). Please try again.`;
  }
  if (status === 429) return `Rate limited (${status}). Please try again in a few minutes.`;
  if (status >= 500) return `Box server error (${status}). Please try again later.`;
  if (status >= 400) return `Box API error (${status}). ${parsed.message ?? 'Please try again.'}`;
  return `Box API error: ${status}`;
}

export function mapBoxFileToCloudFile(item: BoxItem): CloudFile {
  return {
    id: item.id,
    name: item.name,
    modifiedTime: new Date(item.modified_at ?? Date.now()),
    size: item.size ?? 0,
    mimeType: item.name.endsWith('.qvlt') ? 'application/octet-stream' : 'text/markdown',
  };
}

/** A multipart/form-data body, written here so its bytes are the same in every environment. */
function formData(parts: Array<{ name: string; value: CloudContent; filename?: string; type?: string }>): { body: Uint8Array; type: string } {
  const boundary = `----RizuBoxForm${crypto.getRandomValues(new Uint32Array(2)).join('')}`;
  const enc = new TextEncoder();
  const chunks: Uint8Array[] = [];
  for (const p of parts) {
    const disposition = `form-data; name="${p.name}"${p.filename !== undefined ? `; filename="${p.filename.replace(/["\r\n]/g, '_')}"` : ''}`;
    const head = `--${boundary}\r\nContent-Disposition: ${disposition}\r\n${p.type ? `Content-Type: ${p.type}\r\n` : ''}\r\n`;
    chunks.push(enc.encode(head), typeof p.value === 'string' ? enc.encode(p.value) : p.value, enc.encode('\r\n'));
  }
  chunks.push(enc.encode(`--${boundary}--\r\n`));
  const body = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    body.set(c, at);
    at += c.length;
  }
  return { body, type: `multipart/form-data; boundary=${boundary}` };
}

const filePart = (content: CloudContent, filename: string) => ({
  name: 'file',
  value: content,
  filename,
  type: content instanceof Uint8Array ? 'application/octet-stream' : 'text/plain',
});

/** Box, signed in by the sign-in it is given. */
export class Box extends SignedInProvider {
  constructor(signIn: ProviderSignIn, logTag: string) {
    super({ name: 'box', displayName: 'Box', icon: '📦', configured: isBoxConfigured, message: getBoxConfigMessage }, signIn, logTag);
  }

  protected get apiBase(): string {
    return `${ENDPOINTS.boxApi}/2.0`;
  }
  protected get uploadBase(): string {
    return `${ENDPOINTS.boxUpload}/api/2.0`;
  }

  /**
   * Sends a request with the bearer token. When Box answers 401 and the sign-in can renew the
   * token, the request is repeated once with the new one (`send` is called again).
   */
  protected async authorized(send: (token: string) => Promise<Response>): Promise<Response> {
    const first = await send(await this.getValidAccessToken());
    if (first.status !== 401 || !this.signIn.renew) return first;
    try {
      const fresh = await this.signIn.renew();
      if (!fresh) return first;
      this.log.log('Got 401, attempting token refresh and retry');
      return await send(fresh);
    } catch {
      return first;
    }
  }

  protected async makeApiCall<T>(address: string, init: RequestInit & { headers?: Record<string, string> } = {}): Promise<T | null> {
    const method = init.method ?? 'GET';
    const response = await this.authorized((token) =>
      fetch(address, {
        ...init,
        headers: {
          Authorization: `Bearer ${token}`,
          ...init.headers,
          ...(method !== 'GET' && init.body ? { 'Content-Type': 'application/json' } : {}),
        },
      }),
    );
    if (!response.ok) {
      const text = await response.text().catch(() => '');
      this.log.error('API error:', { address, status: response.status, statusText: response.statusText, body: text, operation: method });
      throw new ProviderHttpError(mapBoxErrorToMessage(response.status, text), response.status, text);
    }
    if (response.status === 204) return null;
    return (await response.json()) as T;
  }

  /** Every item of a folder, following the offset until Box has answered all of them. */
  protected async folderItems(folderId: string, fields: string): Promise<BoxItem[]> {
    const items: BoxItem[] = [];
    for (let offset = 0; ; ) {
      const page = await this.makeApiCall<{ entries?: BoxItem[]; total_count?: number }>(
        `${this.apiBase}/folders/${folderId}/items?fields=${fields}&limit=${PAGE_LIMIT}&offset=${offset}`,
      );
      const entries = page?.entries ?? [];
      items.push(...entries);
      offset += entries.length;
      if (entries.length === 0 || offset >= (page?.total_count ?? 0)) return items;
    }
  }

  protected async findApplicationFolder(): Promise<string | null> {
    try {
      const items = await this.folderItems('0', 'id,type,name');
      return items.find((e) => e.type === 'folder' && e.name === APPLICATION_FOLDER_NAME)?.id ?? null;
    } catch (error) {
      this.log.error('Error finding application folder:', error);
      return null;
    }
  }

  async createApplicationFolder(): Promise<string> {
    if (this.applicationFolderId) return this.applicationFolderId;
    try {
      const found = await this.findApplicationFolder();
      if (found) return (this.applicationFolderId = found);
      const response = await this.authorized((token) =>
        fetch(`${this.apiBase}/folders`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
          body: JSON.stringify({ name: APPLICATION_FOLDER_NAME, parent: { id: '0' } }),
        }),
      );
      if (!response.ok) {
        const text = await response.text().catch(() => '');
        if (response.status === 409) {
          this.log.log('Folder already exists, searching again');
          const again = await this.findApplicationFolder();
          if (again) return (this.applicationFolderId = again);
        }
        throw new Error(`Failed to create folder: ${response.status} ${text}`);
      }
      const created = (await response.json()) as BoxItem;
      return (this.applicationFolderId = created.id);
    } catch (error) {
      this.log.error('Error creating application folder:', error);
      throw error;
    }
  }

  async listFiles(folderId: string): Promise<CloudFile[]> {
    try {
      return (await this.folderItems(folderId, 'id,type,name,modified_at,size'))
        .filter((e) => e.type === 'file')
        .map(mapBoxFileToCloudFile);
    } catch (error) {
      this.log.error('Error listing files:', error);
      throw error;
    }
  }

  async downloadFile(fileId: string): Promise<CloudContent> {
    try {
      const token = await this.getValidAccessToken();
      let name: string | null = null;
      try {
        const meta = await fetch(`${this.apiBase}/files/${fileId}?fields=name`, { headers: { Authorization: `Bearer ${token}` } });
        if (meta.ok) name = String(((await meta.json()) as { name?: unknown }).name ?? '');
      } catch {
        /* the name stays unknown */
      }
      let first = true;
      const response = await this.authorized((fresh) => {
        const use = first ? token : fresh;
        first = false;
        return fetch(`${this.apiBase}/files/${fileId}/content`, { headers: { Authorization: `Bearer ${use}` } });
      });
      if (!response.ok) throw new Error(`Download failed: ${response.status} ${response.statusText || 'Unauthorized'}`);
      const bytes = new Uint8Array(await response.arrayBuffer());
      return contentByName(bytes, name);
    } catch (error) {
      this.log.error('Error downloading file:', error);
      throw error;
    }
  }

  async uploadFile(folderId: string, fileName: string, content: CloudContent): Promise<CloudFile> {
    try {
      const response = await this.authorized((token) => {
        const form = formData([
          { name: 'attributes', value: JSON.stringify({ name: fileName, parent: { id: folderId } }) },
          filePart(content, fileName),
        ]);
        return fetch(`${this.uploadBase}/files/content`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': form.type },
          body: form.body as BodyInit,
        });
      });
      if (response.ok) return mapBoxFileToCloudFile(((await response.json()) as { entries: BoxItem[] }).entries[0]);
      const text = await response.text().catch(() => '');
      // The file that holds the name stays as it is: a new file never replaces it.
      if (response.status === 409 && text.includes('item_name_in_use')) throw nameTakenError('Box');
      throw new Error(`Upload failed: ${response.status} ${text}`);
    } catch (error) {
      this.log.error('Error uploading file:', error);
      throw error;
    }
  }

  async updateFile(fileId: string, content: CloudContent): Promise<CloudFile> {
    try {
      const response = await this.authorized((token) => {
        const form = formData([filePart(content, 'file')]);
        return fetch(`${this.uploadBase}/files/${fileId}/content`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': form.type },
          body: form.body as BodyInit,
        });
      });
      if (!response.ok) throw new Error(`Update failed: ${response.status} ${await response.text().catch(() => '')}`);
      return mapBoxFileToCloudFile(((await response.json()) as { entries: BoxItem[] }).entries[0]);
    } catch (error) {
      this.log.error('Error updating file:', error);
      throw error;
    }
  }

  async deleteFile(fileId: string): Promise<void> {
    try {
      const response = await this.authorized((token) =>
        fetch(`${this.apiBase}/files/${fileId}`, { method: 'DELETE', headers: { Authorization: `Bearer ${token}` } }),
      );
      if (!response.ok) throw new Error(`Delete failed: ${response.status} ${await response.text().catch(() => '')}`);
    } catch (error) {
      this.log.error('Error deleting file:', error);
      throw error;
    }
  }
}

/** Desktop: the shared OAuth engine signs in, keeps, validates and refreshes the tokens. */
export class OAuthBoxProvider extends Box {
  constructor() {
    const addresses = { authorizationUrl: `${ENDPOINTS.boxAccount}/api/oauth2/authorize`, tokenUrl: `${ENDPOINTS.boxApi}/oauth2/token` };
    super(new EngineSignIn(new BoxOAuthProvider(adapterSettings(BOX_CONFIG, addresses))), 'OAuthBoxProvider');
  }
}

/** Browser mode: pop-up sign-in with PKCE and state; tokens through the same-origin relay. */
export class BoxProvider extends Box {
  constructor() {
    super(boxPopupSignIn(), 'BoxProvider');
  }
}

/** The pop-up sign-in whose token requests go to the same-origin Box token relay. */
function boxPopupSignIn(): PopupSignIn {
  return new PopupSignIn({
    prefix: 'box',
    displayName: 'Box',
    settings: BOX_CONFIG,
    authorizeUrl: `${ENDPOINTS.boxAccount}/api/oauth2/authorize`,
    tokenUrl: RELAY_TOKEN,
    log: createLogger('BoxProvider'),
    async revokeToken(token) {
      const response = await fetch(RELAY_REVOKE, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ client_id: BOX_CONFIG.CLIENT_ID, client_secret: BOX_CONFIG.CLIENT_SECRET, token }),
      });
      if (!response.ok) throw new Error(`Token revocation failed: ${response.status}`);
    },
  });
}
