// Google Drive through the Drive API v3: one folder "Rizurazede" in the drive's root. One class
// does the work; the sign-in it is given decides how the user signs in and where the token comes
// from: on the desktop the shared OAuth engine, in the browser Google Identity Services, and the
// desktop fallback the credential store only.
import { ENDPOINTS } from '../../config/endpoints';
import { cloudCredentialManager } from '../auth/credentials';
import type { OAuthManager } from '../auth/OAuthManager';
import { GoogleOAuthProvider } from '../auth/providers';
import { validateGoogleDriveConfig } from '../config/config-validator';
import {
  GOOGLE_CONFIG,
  getGoogleDriveConfigMessage,
  isGoogleDriveConfigured,
  logGoogleDriveConfigStatus,
} from '../config/google-credentials';
import { CloudErrorHandler } from './errors';
import { cloudToastService } from './toast';
import {
  APPLICATION_FOLDER_NAME,
  contentLength,
  type CloudContent,
  type CloudFile,
  type ProviderAuthResult,
} from './types';
import { createLogger, messageOf, pageGlobals, sleep, withTimeout, type Logger } from '../../platform';
import { EngineSignIn, SignedInProvider, type ProviderSignIn } from './signIn';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

const FOLDER_MIME = 'application/vnd.google-apps.folder';
const BOUNDARY = '-------314159265358979323846';
const REQUEST_LIMIT_MS = 30_000;
/** Longest wait for Google Identity Services to load or for its consent pop-up to answer. */
export const GIS_WAIT_LIMIT_MS = 300_000;
const DRIVE = 'googledrive';
const AUTH_CONTEXT = { operation: 'authenticate', provider: DRIVE };

interface DriveFile {
  id: string;
  name: string;
  modifiedTime?: string;
  size?: string | number;
  mimeType?: string;
  webContentLink?: string;
}

function toCloudFile(f: DriveFile, fallbackSize: number | null, withLink: boolean): CloudFile {
  const parsed = Number.parseInt(String(f.size ?? ''), 10);
  const file: CloudFile = {
    id: f.id,
    name: f.name,
    modifiedTime: new Date(f.modifiedTime ?? Date.now()),
    size: Number.isNaN(parsed) ? (fallbackSize ?? 0) : parsed,
    mimeType: f.mimeType ?? '',
  };
  if (withLink && f.webContentLink) file.downloadUrl = f.webContentLink;
  return file;
}

function multipartBody(metadata: object, content: CloudContent, type: string): string | Uint8Array {
  const head = `\r\n--${BOUNDARY}\r\nContent-Type: application/json\r\n\r\n${JSON.stringify(metadata)}\r\n--${BOUNDARY}\r\nContent-Type: ${type}\r\n\r\n`;
  const tail = `\r\n--${BOUNDARY}--`;
  if (typeof content === 'string') return head + content + tail;
  const enc = new TextEncoder();
  const a = enc.encode(head);
  const b = enc.encode(tail);
  const out = new Uint8Array(a.length + content.length + b.length);
  out.set(a, 0);
  out.set(content, a.length);
  out.set(b, a.length + content.length);
  return out;
}

/** Google Drive, signed in by the sign-in it is given. */
export class GoogleDrive extends SignedInProvider {
  constructor(signIn: ProviderSignIn, log: Pick<Logger, 'log' | 'warn' | 'error'>) {
    logGoogleDriveConfigStatus();
    const message = () => 'Google Drive integration not configured. Users will see a helpful error message.';
    super({ name: 'googledrive', displayName: 'Google Drive', icon: '🗂️', configured: isGoogleDriveConfigured, message }, signIn, log);
  }

  /** Set up unless the sign-in lacks what it needs (the browser's needs the web settings). */
  isSetUp(): boolean {
    return this.signIn.isSetUp?.() ?? true;
  }

  async authenticate(): Promise<ProviderAuthResult> {
    if (!validateGoogleDriveConfig().isValid) {
      cloudToastService.showConfigurationMessage('Google Drive', false);
      return { success: false, error: getGoogleDriveConfigMessage() };
    }
    try {
      return await CloudErrorHandler.withRetry(() => this.signIn.signIn(), AUTH_CONTEXT, { maxRetries: 1 });
    } catch (error) {
      const e = CloudErrorHandler.enhanceError(error, AUTH_CONTEXT);
      return { success: false, error: CloudErrorHandler.getUserFriendlyMessage(e) };
    }
  }

  protected async makeApiCall<T = unknown>(path: string, token: string, init: RequestInit = {}): Promise<T> {
    const url = path.startsWith('http') ? path : `${ENDPOINTS.googleApis}${path}`;
    const headers = { ...(init.headers as Record<string, string>), Authorization: `Bearer ${token}` };
    // A request that cannot be sent (connection refused or dropped) says "network", so the cloud
    // helpers classify it as a network failure and retry it.
    const sent = fetch(url, { ...init, headers }).catch((error: unknown) => {
      throw new Error(`the network request failed: ${messageOf(error)}`);
    });
    const response = await withTimeout(sent, REQUEST_LIMIT_MS);
    if (!response.ok) {
      const body = await response.text().catch(() => '');
      throw new Error(`API call failed: ${response.status} ${response.statusText} - ${body}`);
    }
    const type = response.headers.get('content-type') ?? '';
    if (type.includes('application/json')) return (await response.json()) as T;
    if (type.includes('application/octet-stream')) return new Uint8Array(await response.arrayBuffer()) as T;
    return (await response.text()) as T;
  }

  /** The folder's id, or null when the search finds none. A failed search is an error. */
  protected async findApplicationFolder(token: string): Promise<string | null> {
    const q = `name='${APPLICATION_FOLDER_NAME}' and mimeType='${FOLDER_MIME}' and parents in 'root' and trashed=false`;
    const answer = await this.makeApiCall<{ files?: DriveFile[] }>(`/drive/v3/files?q=${encodeURIComponent(q)}&fields=files(id,name)`, token);
    return answer.files?.[0]?.id ?? null;
  }

  async createApplicationFolder(): Promise<string> {
    try {
      const token = await this.getValidAccessToken();
      // A search that fails is retried, never taken for "no folder": that would make a second one.
      const found = await CloudErrorHandler.withRetry(() => this.findApplicationFolder(token), {
        operation: 'findApplicationFolder',
        provider: this.name,
      });
      if (found) return found;
      const created = await this.makeApiCall<DriveFile>('/drive/v3/files', token, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name: APPLICATION_FOLDER_NAME, mimeType: FOLDER_MIME, parents: ['root'] }),
      });
      if (!created?.id) throw new Error('Failed to create application folder - no ID returned');
      return created.id;
    } catch (error) {
      throw new Error(`Failed to create application folder: ${messageOf(error)}`);
    }
  }

  async listFiles(folderId: string): Promise<CloudFile[]> {
    try {
      const token = await this.getValidAccessToken();
      const q = encodeURIComponent(`parents in '${folderId}' and trashed=false`);
      const base = `/drive/v3/files?q=${q}&fields=nextPageToken,files(id,name,modifiedTime,size,mimeType,webContentLink)&pageSize=100`;
      const all: DriveFile[] = [];
      let pageToken: string | undefined;
      do {
        const page = await this.makeApiCall<{ files?: DriveFile[]; nextPageToken?: string }>(
          pageToken ? `${base}&pageToken=${encodeURIComponent(pageToken)}` : base,
          token,
        );
        all.push(...(page.files ?? []));
        pageToken = page.nextPageToken || undefined;
      } while (pageToken);
      return all.filter((f) => /\.(md|qvlt)$/i.test(f.name)).map((f) => toCloudFile(f, 0, true));
    } catch (error) {
      throw new Error(`Failed to list files: ${messageOf(error)}`);
    }
  }

  async downloadFile(fileId: string): Promise<CloudContent> {
    try {
      const token = await this.getValidAccessToken();
      const content = await this.makeApiCall<unknown>(`/drive/v3/files/${encodeURIComponent(fileId)}?alt=media`, token);
      if (typeof content === 'string' || content instanceof Uint8Array) return content;
      throw new Error('Invalid file content received');
    } catch (error) {
      throw new Error(`Failed to download file: ${messageOf(error)}`);
    }
  }

  async uploadFile(folderId: string, fileName: string, content: CloudContent): Promise<CloudFile> {
    try {
      const token = await this.getValidAccessToken();
      const isBytes = content instanceof Uint8Array;
      const type = isBytes ? 'application/octet-stream' : 'text/markdown';
      const name = !isBytes && !fileName.includes('.') ? `${fileName}.md` : fileName;
      const body = multipartBody({ name, parents: [folderId], mimeType: type }, content, type);
      const created = await this.makeApiCall<DriveFile>(
        '/upload/drive/v3/files?uploadType=multipart&fields=id,name,modifiedTime,size,mimeType',
        token,
        { method: 'POST', headers: { 'Content-Type': `multipart/related; boundary=${BOUNDARY}` }, body: body as BodyInit },
      );
      return toCloudFile(created, contentLength(content), false);
    } catch (error) {
      throw new Error(`Failed to upload file: ${messageOf(error)}`);
    }
  }

  async updateFile(fileId: string, content: CloudContent): Promise<CloudFile> {
    try {
      const token = await this.getValidAccessToken();
      const type = content instanceof Uint8Array ? 'application/octet-stream' : 'text/markdown';
      const updated = await this.makeApiCall<DriveFile>(
        `/upload/drive/v3/files/${encodeURIComponent(fileId)}?uploadType=media&fields=id,name,modifiedTime,size,mimeType`,
        token,
        { method: 'PATCH', headers: { 'Content-Type': type }, body: content as BodyInit },
      );
      return toCloudFile(updated, contentLength(content), false);
    } catch (error) {
      throw new Error(`Failed to update file: ${messageOf(error)}`);
    }
  }

  async deleteFile(fileId: string): Promise<void> {
    try {
      const token = await this.getValidAccessToken();
      await this.makeApiCall(`/drive/v3/files/${encodeURIComponent(fileId)}`, token, { method: 'DELETE' });
    } catch (error) {
      throw new Error(`Failed to delete file: ${messageOf(error)}`);
    }
  }
}

/** Desktop: signs in through the shared OAuth engine with the Google adapter. */
export class OAuthGoogleDriveProvider extends GoogleDrive {
  readonly oauthManager: OAuthManager;
  readonly googleProvider: GoogleOAuthProvider;

  constructor() {
    const signIn = new EngineSignIn(new GoogleOAuthProvider(GOOGLE_CONFIG.CLIENT_ID, GOOGLE_CONFIG.CLIENT_SECRET), { raise: true });
    super(signIn, createLogger('OAuthGoogleDriveProvider'));
    this.oauthManager = signIn.engine;
    this.googleProvider = signIn.adapter;
  }
}

/** Browser mode: Google Identity Services' token client, tokens in the credential store. */
export class GISGoogleDriveProvider extends GoogleDrive {
  constructor(clientId?: string) {
    const log = createLogger('GISGoogleDriveProvider');
    super(new GisSignIn(log, clientId), log);
  }
}

/**
 * Desktop fallback, used when the OAuth providers could not be loaded: it cannot complete a
 * sign-in, so it says so (without opening a consent page nobody listens for) and works with
 * credentials already stored.
 */
export class DesktopGoogleDriveProvider extends GoogleDrive {
  readonly redirectUri = 'http://localhost:8080/oauth/callback';

  constructor(clientId?: string) {
    const log = {
      log: (...v: unknown[]) => consoleLine.log('[DesktopGoogleDriveProvider]', ...v),
      warn: (...v: unknown[]) => consoleLine.warn('[DesktopGoogleDriveProvider]', ...v),
      error: (...v: unknown[]) => consoleLine.error('[DesktopGoogleDriveProvider]', ...v),
    };
    super(new StoredGoogleSignIn(log, clientId), log);
  }
}

type DriveLog = Pick<Logger, 'log' | 'warn' | 'error'>;

/**
 * Tokens from the credential store under "googledrive". Its own sign-in (the desktop fallback's)
 * cannot complete and says so.
 */
class StoredGoogleSignIn implements ProviderSignIn {
  readonly clientId: string;
  readonly scope: string;

  constructor(
    protected readonly log: DriveLog,
    clientId?: string,
  ) {
    this.clientId = clientId ?? GOOGLE_CONFIG.CLIENT_ID;
    this.scope = GOOGLE_CONFIG.SCOPES.join(' ');
  }

  async signIn(): Promise<ProviderAuthResult> {
    cloudToastService.showInfo(
      'Google Drive integration in the desktop app requires additional setup. For now, please use the web version at http://localhost:3024 for Google Drive features.',
      { duration: 15000 },
    );
    await sleep(1000);
    return {
      success: false,
      error:
        "Google Drive OAuth is not yet fully supported in the desktop version. Please use the web version (start it with npm run dev) for Google Drive integration. We're working on adding full desktop OAuth support in a future update.",
    };
  }

  async isAuthenticated(): Promise<boolean> {
    try {
      const c = await cloudCredentialManager.getCredentials(DRIVE);
      if (!c || (c.expiresAt && c.expiresAt.getTime() <= Date.now())) return false;
      return !!c.accessToken;
    } catch {
      return false;
    }
  }

  async accessToken(): Promise<string> {
    const c = await cloudCredentialManager.getCredentials(DRIVE);
    if (!c) throw new Error('No credentials found. Please authenticate first.');
    if (c.expiresAt && c.expiresAt.getTime() <= Date.now()) throw new Error('Access token expired. Please re-authenticate.');
    return c.accessToken;
  }

  /** Revokes the token (failures only logged) and forgets the credentials. */
  async signOut(): Promise<void> {
    try {
      const c = await cloudCredentialManager.getCredentials(DRIVE);
      if (c?.accessToken) {
        try {
          // The token travels in the form body, never in the address.
          await fetch(`${ENDPOINTS.googleOAuth2}/revoke`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            body: new URLSearchParams({ token: c.accessToken }).toString(),
          });
        } catch (error) {
          this.log.warn('Token revocation failed', messageOf(error));
        }
      }
    } catch (error) {
      this.log.error('Disconnect failed', messageOf(error));
    }
    await cloudCredentialManager.removeCredentials(DRIVE);
  }
}

interface GisTokenResponse {
  access_token?: string;
  expires_in?: number | string;
  error?: string;
}
interface GisTokenClient {
  callback: (response: GisTokenResponse) => void;
  error_callback?: (error: { type?: string }) => void;
  requestAccessToken(options?: { prompt?: string }): void;
}
interface GisOAuth2 {
  initTokenClient(config: { client_id: string; scope: string; callback: (r: GisTokenResponse) => void }): GisTokenClient;
  hasGrantedAllScopes(response: GisTokenResponse, ...scopes: string[]): boolean;
}

function gisOAuth2(): GisOAuth2 | undefined {
  return pageGlobals()?.google?.accounts?.oauth2 as GisOAuth2 | undefined;
}

const GIS_ERRORS: Record<string, string> = {
  popup_blocked_by_browser: 'Sign-in popup was blocked by your browser. Please enable popups for this site and try again.',
  popup_closed_by_user: 'Sign-in was cancelled. Please try again and complete the sign-in process.',
  access_denied: 'Access was denied. Please try again and grant the necessary permissions.',
};

/** Google Identity Services' token client asks for an access token in a consent pop-up. */
class GisSignIn extends StoredGoogleSignIn {
  tokenClient: GisTokenClient | null = null;
  isGISLoaded = false;
  private endPendingSignIn: ((r: ProviderAuthResult) => void) | null = null;

  // The browser's sign-in needs the web client id and the API key of this build's settings.
  isSetUp(): boolean {
    return validateGoogleDriveConfig().isValid;
  }

  /** Loads the Identity Services script; both waits are bounded and end with a clear error. */
  async loadGIS(): Promise<void> {
    if (this.isGISLoaded && gisOAuth2()) return;
    if (gisOAuth2()) {
      this.isGISLoaded = true;
      return;
    }
    await new Promise<void>((resolve, reject) => {
      const deadline = Date.now() + GIS_WAIT_LIMIT_MS;
      const giveUp = setTimeout(() => reject(new Error('Google Identity Services did not load in time')), GIS_WAIT_LIMIT_MS);
      const script = document.createElement('script');
      script.src = `${ENDPOINTS.googleAccounts}/gsi/client`;
      script.async = true;
      script.defer = true;
      script.onload = () => {
        const poll = () => {
          if (gisOAuth2()) {
            clearTimeout(giveUp);
            this.isGISLoaded = true;
            resolve();
          } else if (Date.now() < deadline) setTimeout(poll, 100);
        };
        poll();
      };
      script.onerror = () => {
        clearTimeout(giveUp);
        reject(new Error('Failed to load Google Identity Services'));
      };
      document.head.appendChild(script);
    });
  }

  async initializeTokenClient(): Promise<void> {
    if (this.tokenClient) return;
    await this.loadGIS();
    const oauth2 = gisOAuth2();
    if (!oauth2) throw new Error('Google Identity Services not available');
    this.tokenClient = oauth2.initTokenClient({ client_id: this.clientId, scope: this.scope, callback: () => {} });
  }

  async signIn(): Promise<ProviderAuthResult> {
    await this.initializeTokenClient();
    const client = this.tokenClient!;
    // A sign-in still waiting when a new one replaces the callback ends as cancelled.
    this.endPendingSignIn?.({ success: false, error: GIS_ERRORS.popup_closed_by_user });
    return new Promise<ProviderAuthResult>((resolve) => {
      let done = false;
      const finish = (r: ProviderAuthResult) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        if (this.endPendingSignIn === finish) this.endPendingSignIn = null;
        resolve(r);
      };
      this.endPendingSignIn = finish;
      const timer = setTimeout(
        () => finish({ success: false, error: 'Google sign-in did not complete in time. Please try again.' }),
        GIS_WAIT_LIMIT_MS,
      );
      client.error_callback = (error) => finish({ success: false, error: GIS_ERRORS[error?.type ?? ''] ?? 'Authentication failed' });
      client.callback = (response) => {
        void (async () => {
          if (response.error) return finish({ success: false, error: GIS_ERRORS[response.error] ?? 'Authentication failed' });
          if (!response.access_token) return finish({ success: false, error: 'No access token received' });
          if (gisOAuth2()?.hasGrantedAllScopes(response, ...this.scope.split(' ')) !== true) {
            return finish({ success: false, error: 'Required permissions not granted' });
          }
          const seconds = Number(response.expires_in) || 3600;
          const result: ProviderAuthResult = {
            success: true,
            accessToken: response.access_token,
            expiresAt: new Date(Date.now() + seconds * 1000),
          };
          try {
            await this.saveCredentials(result);
            finish(result);
          } catch {
            finish({ success: false, error: 'Failed to save authentication credentials' });
          }
        })();
      };
      client.requestAccessToken({ prompt: 'consent' });
    });
  }

  async saveCredentials(result: ProviderAuthResult, userId?: string): Promise<void> {
    await cloudCredentialManager.saveCredentials({
      provider: DRIVE,
      accessToken: result.accessToken ?? '',
      expiresAt: result.expiresAt,
      scope: this.scope,
      userId,
    });
  }
}
