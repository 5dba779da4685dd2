// OneDrive: notes in the application's own folder (Graph's special folder "approot"). One class
// does the work. On the desktop it signs in through the shared OAuth engine (token requests
// through the native side); in the browser with MSAL for browsers in a pop-up, renewing silently.
// The two ways also differ in a few rules of their Graph requests (see GraphRules).
import { createLogger, type Logger } from '../../platform';
import type { AccountInfo, AuthenticationResult, PublicClientApplication } from '@azure/msal-browser';
import { ENDPOINTS } from '../../config/endpoints';
import { cloudCredentialManager } from '../auth/credentials';
import { OneDriveOAuthProvider } from '../auth/providers';
import { PLACEHOLDER_CLIENT_ID } from '../config/shared';
import { ONEDRIVE_CONFIG, getOneDriveConfigMessage, isOneDriveConfigured } from '../config/onedrive-credentials';
import { ProviderHttpError, nameTakenError } from './errors';
import { EngineSignIn, SignedInProvider, adapterSettings, type ProviderLog, type ProviderSignIn } from './signIn';
import { mustStayBytes, type CloudContent, type CloudFile, type ProviderAuthResult } from './types';

export const MAX_SIMPLE_UPLOAD_BYTES = 4 * 1024 * 1024;
const SIGN_IN_LIMIT_MS = 300_000;
const RENEW_MARGIN_MS = 300_000;
const SCOPES = ['Files.ReadWrite.AppFolder', 'offline_access'];

interface GraphItem {
  id: string;
  name: string;
  lastModifiedDateTime?: string;
  size?: number;
  file?: { mimeType?: string };
  folder?: unknown;
}

export function mapGraphItemToCloudFile(item: GraphItem): CloudFile {
  return {
    id: item.id,
    name: item.name,
    modifiedTime: new Date(item.lastModifiedDateTime ?? Date.now()),
    size: item.size ?? 0,
    mimeType: item.file?.mimeType ?? 'application/octet-stream',
  };
}

export function mapGraphErrorToMessage(status: number, parsed: { error?: { message?: string } } | null, body: string): string {
  const detail = parsed?.error?.message || body || 'Unknown error';
  if (status === 401) return `OneDrive authentication expired (${status}). Please reconnect. ${detail}`;
  if (status === 403) return `Permission denied (${status}). ${detail}`;
  if (status === 404) return `File or folder not found (${status}). ${detail}`;
  if (status === 409) return `Conflict occurred (${status}). ${detail}`;
  if (status === 429) return `Rate limited (${status}). Please try again in a few minutes. ${detail}`;
  if (status >= 500) return `OneDrive server error (${status}). ${detail}`;
  return `OneDrive API error (${status}). ${detail}`;
}

const byteLength = (c: CloudContent) => (typeof c === 'string' ? new TextEncoder().encode(c).length : c.length);
const contentType = (c: CloudContent) => (c instanceof Uint8Array ? 'application/octet-stream' : 'text/plain');
const graph = (path: string) => `${ENDPOINTS.graph}/v1.0${path}`;

function networkFailure(error: unknown): Error {
  return error instanceof TypeError && /fetch/i.test(error.message) ? new Error('Network request could not be completed') : (error as Error);
}

/** Every item of a folder's children, following @odata.nextLink to the last page. */
async function allChildren(first: string, get: (address: string) => Promise<{ value?: GraphItem[]; '@odata.nextLink'?: string }>) {
  const items: GraphItem[] = [];
  for (let address: string | undefined = first; address; ) {
    const page = await get(address);
    items.push(...(page.value ?? []));
    address = page['@odata.nextLink'];
  }
  return items.filter((i) => i.file).map(mapGraphItemToCloudFile);
}

/** The body of a download: bytes for a non-text type or a ".qvlt" name, else text. */
function downloadedContent(bytes: Uint8Array, type: string | null, name: string | null): CloudContent {
  // Without metadata, bytes that are an encrypted document or not UTF-8 stay bytes.
  const binary = type === null ? mustStayBytes(bytes) : !type.startsWith('text/') || (name ?? '').endsWith('.qvlt');
  return binary ? bytes : new TextDecoder().decode(bytes);
}

/** The rules in which the desktop and the browser-mode Graph requests differ. */
interface GraphRules {
  /** Every request is repeated once after a 401 and a renewal (else only the JSON reads). */
  repeatAll: boolean;
  /** The failure for an answer that is not 2xx. */
  failure(response: Response, operation: string, log: ProviderLog): Promise<Error>;
  /** The refusal of content above the simple-upload limit, and whether updates are checked too. */
  tooLarge: string;
  limitUpdates: boolean;
  /** The type of a download whose metadata names none, and whether a ".qvlt" name makes bytes. */
  defaultType: string;
  bytesByName: boolean;
  /** A failed sign-out is raised (else only logged). */
  raiseSignOutFailure: boolean;
}

async function graphApiError(response: Response, operation: string, log: ProviderLog): Promise<ProviderHttpError> {
  const text = await response.text().catch(() => '');
  let parsed: { error?: { message?: string } } | null = null;
  try {
    parsed = JSON.parse(text) as typeof parsed;
  } catch {
    parsed = null;
  }
  const message = mapGraphErrorToMessage(response.status, parsed, text);
  log.error('API error:', { status: response.status, operation, description: message });
  return new ProviderHttpError(message, response.status, text);
}

async function graphHttpError(response: Response): Promise<ProviderHttpError> {
  let detail = '';
  try {
    const text = await response.text();
    try {
      const json = JSON.parse(text) as { error?: { message?: string }; error_description?: string };
      detail = json.error?.message || json.error_description || JSON.stringify(json);
    } catch {
      detail = text;
    }
  } catch {
    detail = '';
  }
  detail ||= response.statusText || 'Unknown error';
  const s = response.status;
  const message =
    s === 403
      ? `${s} Permission denied: ${detail}`
      : s === 404
        ? `${s} File or folder not found: ${detail}`
        : s === 429
          ? `${s} Rate limited: ${detail}`
          : s >= 500
            ? `${s} OneDrive server error: ${detail}`
            : `${s} ${detail}`;
  return new ProviderHttpError(message, s, detail);
}

const DESKTOP_RULES: GraphRules = {
  repeatAll: false,
  failure: graphApiError,
  tooLarge: 'File exceeds maximum upload size (4MB) for simple upload',
  limitUpdates: true,
  defaultType: 'text/plain',
  bytesByName: true,
  raiseSignOutFailure: false,
};

const BROWSER_RULES: GraphRules = {
  repeatAll: true,
  failure: (response) => graphHttpError(response),
  tooLarge: 'File exceeds maximum upload size of 4MB',
  limitUpdates: false,
  defaultType: 'application/octet-stream',
  bytesByName: false,
  raiseSignOutFailure: true,
};

/** OneDrive, signed in by the sign-in it is given. */
export class OneDrive extends SignedInProvider {
  constructor(
    signIn: ProviderSignIn,
    private readonly rules: GraphRules,
    logTag: string,
  ) {
    super({ name: 'onedrive', displayName: 'OneDrive', icon: '☁️', configured: isOneDriveConfigured, message: getOneDriveConfigMessage }, signIn, logTag);
  }

  protected raisesSignOutFailure(): boolean {
    return this.rules.raiseSignOutFailure;
  }

  getValidAccessToken(): Promise<string> {
    return this.signIn.accessToken();
  }

  private async send(address: string, init: RequestInit, token: string): Promise<Response> {
    try {
      return await fetch(address, { ...init, headers: { ...(init.headers as Record<string, string>), Authorization: `Bearer ${token}` } });
    } catch {
      throw new Error('Network request could not be completed');
    }
  }

  /** Sends with a token; a 401 is sent once more with a renewed token when `repeat` says so. */
  private async request(address: string, init: RequestInit, repeat: boolean, token?: string): Promise<Response> {
    const first = await this.send(address, init, token ?? (await this.getValidAccessToken()));
    if (first.status !== 401 || !repeat || !this.signIn.renew) return first;
    const fresh = await this.signIn.renew();
    return fresh ? this.send(address, init, fresh) : first;
  }

  /** A GET answered as JSON (null for 204); a 401 is repeated once after a renewal. */
  async makeApiCall<T>(address: string): Promise<T | null> {
    const response = await this.request(address, {}, true);
    if (!response.ok) throw await this.rules.failure(response, 'GET', this.log);
    return response.status === 204 ? null : ((await response.json()) as T);
  }

  async findApplicationFolder(): Promise<string | null> {
    try {
      return (await this.makeApiCall<GraphItem>(graph('/me/drive/special/approot')))?.id ?? null;
    } catch {
      return null;
    }
  }

  async createApplicationFolder(): Promise<string> {
    if (this.applicationFolderId) return this.applicationFolderId;
    try {
      const item = await this.makeApiCall<GraphItem>(graph('/me/drive/special/approot'));
      this.applicationFolderId = item!.id;
      return item!.id;
    } catch (error) {
      this.log.error('Error creating application folder:', error);
      throw networkFailure(error);
    }
  }

  async listFiles(folderId: string): Promise<CloudFile[]> {
    try {
      return await allChildren(graph(`/me/drive/items/${folderId}/children`), async (a) => (await this.makeApiCall(a)) ?? {});
    } catch (error) {
      this.log.error('Error listing files:', error);
      throw networkFailure(error);
    }
  }

  async downloadFile(fileId: string): Promise<CloudContent> {
    try {
      const token = await this.getValidAccessToken();
      let type: string | null = null;
      let name: string | null = null;
      try {
        const meta = await this.request(graph(`/me/drive/items/${fileId}`), {}, this.rules.repeatAll, token);
        if (meta.ok) {
          const item = (await meta.json()) as GraphItem;
          type = item.file?.mimeType ?? this.rules.defaultType;
          if (this.rules.bytesByName) name = item.name ?? '';
        }
      } catch {
        /* metadata stays unknown */
      }
      const response = await this.request(graph(`/me/drive/items/${fileId}/content`), {}, this.rules.repeatAll, token);
      if (!response.ok) throw await this.rules.failure(response, 'download file', this.log);
      return downloadedContent(new Uint8Array(await response.arrayBuffer()), type, name);
    } catch (error) {
      this.log.error('Error downloading file:', error);
      throw networkFailure(error);
    }
  }

  private checkSize(content: CloudContent): void {
    if (byteLength(content) > MAX_SIMPLE_UPLOAD_BYTES) throw new Error(this.rules.tooLarge);
  }

  private put(address: string, content: CloudContent): Promise<Response> {
    const init = { method: 'PUT', headers: { 'Content-Type': contentType(content) }, body: content as BodyInit };
    return this.request(address, init, this.rules.repeatAll);
  }

  async uploadFile(folderId: string, fileName: string, content: CloudContent): Promise<CloudFile> {
    this.checkSize(content);
    try {
      // Refused, not replaced, when a file of the folder holds the name.
      const at = graph(`/me/drive/items/${folderId}:/${encodeURIComponent(fileName)}:/content?@microsoft.graph.conflictBehavior=fail`);
      const response = await this.put(at, content);
      if (response.status === 409) throw nameTakenError('OneDrive');
      if (!response.ok) throw await this.rules.failure(response, 'upload file', this.log);
      return mapGraphItemToCloudFile((await response.json()) as GraphItem);
    } catch (error) {
      this.log.error('Error uploading file:', error);
      throw networkFailure(error);
    }
  }

  async updateFile(fileId: string, content: CloudContent): Promise<CloudFile> {
    if (this.rules.limitUpdates) this.checkSize(content);
    try {
      const response = await this.put(graph(`/me/drive/items/${fileId}/content`), content);
      if (!response.ok) throw await this.rules.failure(response, 'update file', this.log);
      return mapGraphItemToCloudFile((await response.json()) as GraphItem);
    } catch (error) {
      this.log.error('Error updating file:', error);
      throw networkFailure(error);
    }
  }

  async deleteFile(fileId: string): Promise<void> {
    try {
      const response = await this.request(graph(`/me/drive/items/${fileId}`), { method: 'DELETE' }, this.rules.repeatAll);
      if (!response.ok && response.status !== 204) throw await this.rules.failure(response, 'delete file', this.log);
    } catch (error) {
      this.log.error('Error deleting file:', error);
      throw networkFailure(error);
    }
  }
}

/** Desktop: the shared OAuth engine signs in (token requests through the native side). */
export class OAuthOneDriveProvider extends OneDrive {
  constructor() {
    const signIn = new EngineSignIn(
      new OneDriveOAuthProvider(adapterSettings(ONEDRIVE_CONFIG)),
      {
        timeoutMs: SIGN_IN_LIMIT_MS,
        missingTokens: 'Authentication required. Please connect to OneDrive first.',
        renews: true,
        describeFailure: (m) => {
          if (m === 'Authentication timeout') return m;
          if (/cancelled|canceled|closed/.test(m)) return 'Authentication window was closed';
          if (/network|Network|ENOTFOUND|ECONNREFUSED/.test(m)) return `Network error: ${m}`;
          return m || 'Authentication failed';
        },
      },
    );
    super(signIn, DESKTOP_RULES, 'OAuthOneDriveProvider');
  }
}

/** Browser mode: MSAL for browsers signs in in a pop-up and renews silently. */
export class MSALOneDriveProvider extends OneDrive {
  constructor() {
    super(new MsalSignIn(createLogger('MSALOneDriveProvider')), BROWSER_RULES, 'MSALOneDriveProvider');
  }
}

/** MSAL for browsers; a copy of the access token in the credential store. */
class MsalSignIn implements ProviderSignIn {
  msalInstance: PublicClientApplication | null = null;

  constructor(private readonly log: Logger) {
    void this.getMsalInstance().then(
      () => this.log.log('MSAL ready', { clientIdConfigured: isOneDriveConfigured(), redirectUri: ONEDRIVE_CONFIG.REDIRECT_URI, scopes: SCOPES }),
      (error) => this.log.warn('MSAL not ready yet; it is built at first use', error),
    );
  }

  async getMsalInstance(): Promise<PublicClientApplication> {
    if (!this.msalInstance) {
      const { PublicClientApplication: Pca } = await import('@azure/msal-browser');
      this.msalInstance = new Pca({
        auth: {
          clientId: ONEDRIVE_CONFIG.CLIENT_ID || PLACEHOLDER_CLIENT_ID,
          authority: `${ENDPOINTS.msLogin}/consumers`,
          redirectUri: ONEDRIVE_CONFIG.REDIRECT_URI || window.location.origin,
          knownAuthorities: [new URL(ENDPOINTS.msLogin).host],
        },
        cache: { cacheLocation: 'sessionStorage' },
      });
    }
    return this.msalInstance;
  }

  private async save(answer: AuthenticationResult, fallbackMs: number): Promise<Date> {
    const expiresAt = answer.expiresOn ?? new Date(Date.now() + fallbackMs);
    await cloudCredentialManager.saveCredentials({
      provider: 'onedrive',
      accessToken: answer.accessToken,
      refreshToken: answer.idToken || '',
      expiresAt,
      scope: SCOPES.join(' '),
    });
    return expiresAt;
  }

  async signIn(): Promise<ProviderAuthResult> {
    try {
      const msal = await this.getMsalInstance();
      await msal.initialize();
      try {
        await msal.handleRedirectPromise();
      } catch (error) {
        this.log.warn('handleRedirectPromise failed', error);
      }
      const answer = await msal.loginPopup({ scopes: SCOPES, redirectUri: ONEDRIVE_CONFIG.REDIRECT_URI });
      if (!answer?.accessToken) return { success: false, error: 'Authentication failed: no access token received' };
      const expiresAt = await this.save(answer, 3_600_000);
      return { success: true, accessToken: answer.accessToken, refreshToken: answer.idToken || '', expiresAt };
    } catch (error) {
      if (!(error instanceof Error)) return { success: false, error: 'Authentication failed' };
      const m = error.message;
      if (m.includes('user_cancelled') || m.includes('popup_window_error')) return { success: false, error: 'Authentication window was closed' };
      if (m.includes('network')) return { success: false, error: `Network error: ${m}` };
      return { success: false, error: m };
    }
  }

  /** Silent renewal through MSAL's cached account. */
  async refreshToken(): Promise<boolean> {
    try {
      const msal = await this.getMsalInstance();
      await msal.initialize();
      const accounts: AccountInfo[] = msal.getAllAccounts();
      if (accounts.length === 0) return false;
      const answer = await msal.acquireTokenSilent({ scopes: SCOPES, account: accounts[0] });
      if (!answer?.accessToken) return false;
      await this.save(answer, 3_600_000);
      return true;
    } catch {
      return false;
    }
  }

  async renew(): Promise<string | null> {
    return (await this.refreshToken()) ? this.accessToken() : null;
  }

  async isAuthenticated(): Promise<boolean> {
    try {
      const c = await cloudCredentialManager.getCredentials('onedrive');
      if (!c?.accessToken) return false;
      if (c.expiresAt && c.expiresAt.getTime() <= Date.now() + RENEW_MARGIN_MS) return await this.refreshToken();
      return true;
    } catch {
      return false;
    }
  }

  async accessToken(): Promise<string> {
    const c = await cloudCredentialManager.getCredentials('onedrive');
    if (!c?.accessToken) throw new Error('Authentication required');
    if (c.expiresAt && c.expiresAt.getTime() <= Date.now() + RENEW_MARGIN_MS) {
      if (!(await this.refreshToken())) throw new Error('Authentication required');
      const fresh = await cloudCredentialManager.getCredentials('onedrive');
      if (!fresh?.accessToken) throw new Error('Authentication required');
      return fresh.accessToken;
    }
    return c.accessToken;
  }

  /** Signs out in a pop-up (a failure only logged); the credentials are removed in any case. */
  async signOut(): Promise<void> {
    try {
      const msal = await this.getMsalInstance();
      await msal.initialize();
      const accounts = msal.getAllAccounts();
      if (accounts.length > 0) {
        try {
          await msal.logoutPopup({ account: accounts[0] });
        } catch (error) {
          this.log.warn('Sign-out pop-up failed', error);
        }
      }
    } finally {
      await cloudCredentialManager.removeCredentials('onedrive');
    }
  }
}
