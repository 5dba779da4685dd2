// The cloud credential store of browser mode (and of the desktop fallback Drive provider): an
// encrypted list in local storage, each entry a "QVLT02" blob under the current key. On the
// desktop, Google credentials go to the OAuth engine's token store instead.
import { loadQvlt } from '../../vault';
import { bytesToBase64, base64ToBytes, isDesktopApp, createLogger, messageOf } from '../../platform';
import { GOOGLE_CONFIG } from '../config/google-credentials';
import type { OAuthManager } from './OAuthManager';
import { CLOUD_SETTINGS } from './settings';

export interface CloudCredentials {
  provider: string;
  accessToken: string;
  refreshToken?: string;
  expiresAt?: Date;
  scope?: string;
  userId?: string;
}

export interface StoredCredentialEntry {
  encrypted: string;
  provider: string;
  userId?: string;
  expiresAt?: string;
}

export const CREDENTIALS_KEY = 'rizurazede_cloud_credentials';
export const MASTER_KEY_KEY = 'rizurazede_cloud_master_key';
/** The list's key while no master password is set (a deployment setting with this default). */
export const DEVELOPMENT_KEY = CLOUD_SETTINGS.APP_CREDENTIAL_DEV_KEY ?? 'rizu-dev-key';

const VERIFIER_ITERATIONS = 100_000;
const VERIFIER_PREFIX = 'pbkdf2-sha256';
const log = createLogger('CloudCredentialManager');
const utf8 = new TextEncoder();

function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

function hex(bytes: ArrayBuffer | Uint8Array): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

async function pbkdf2(password: string, salt: Uint8Array, iterations: number): Promise<Uint8Array> {
  const key = await crypto.subtle.importKey('raw', utf8.encode(password), 'PBKDF2', false, ['deriveBits']);
  return new Uint8Array(
    await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations }, key, 256),
  );
}

/** "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" */
async function makeVerifier(password: string): Promise<string> {
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const hash = await pbkdf2(password, salt, VERIFIER_ITERATIONS);
  return `${VERIFIER_PREFIX}$${VERIFIER_ITERATIONS}$${bytesToBase64(salt)}$${bytesToBase64(hash)}`;
}

export class CloudCredentialManager {
  masterKey = '';
  oauthManager?: OAuthManager;
  private initializing: Promise<void> | null = null;

  constructor() {
    if (isDesktopApp()) this.initializing = this.initializeOAuth();
  }

  async initializeOAuth(): Promise<void> {
    try {
      const [{ OAuthManager: Engine }, { GoogleOAuthProvider }] = await Promise.all([import('./OAuthManager'), import('./providers')]);
      this.oauthManager = new Engine();
      if (GOOGLE_CONFIG.CLIENT_ID) this.oauthManager.registerProvider(new GoogleOAuthProvider(GOOGLE_CONFIG.CLIENT_ID));
    } catch (error) {
      log.warn('OAuth engine unavailable; using the credential list alone', error);
    }
  }

  /** Resolves once the desktop engine is set up (or failed to be). */
  whenReady(): Promise<void> {
    return this.initializing ?? Promise.resolve();
  }

  async setMasterPassword(password: string): Promise<void> {
    if (!password || password.length < 8) throw new Error('Master password must be at least 8 characters long');
    localStorage.setItem(MASTER_KEY_KEY, await makeVerifier(password));
    this.masterKey = password;
  }

  /**
   * Checks a password against the stored verifier. A verifier of the older unsalted form (a bare
   * SHA-256 digest) is accepted once and rewritten in the salted form.
   */
  async verifyMasterPassword(password: string): Promise<boolean> {
    const stored = localStorage.getItem(MASTER_KEY_KEY);
    if (!stored) return false;
    if (/^[0-9a-f]{64}$/.test(stored)) {
      const ok = sameText(await this.hashPassword(password), stored);
      if (ok) localStorage.setItem(MASTER_KEY_KEY, await makeVerifier(password));
      return ok;
    }
    const [prefix, iterations, salt, hash] = stored.split('$');
    if (prefix !== VERIFIER_PREFIX || !salt || !hash) return false;
    try {
      const got = await pbkdf2(password, base64ToBytes(salt), Number(iterations));
      return sameText(bytesToBase64(got), hash);
    } catch {
      return false;
    }
  }

  hasMasterPassword(): boolean {
    return localStorage.getItem(MASTER_KEY_KEY) !== null;
  }

  /** SHA-256 of the UTF-8 bytes, 64 lower-case hex digits (the older verifier form). */
  async hashPassword(text: string): Promise<string> {
    return hex(await crypto.subtle.digest('SHA-256', utf8.encode(text)));
  }

  private mapsToGoogle(provider: string): boolean {
    return this.mapProviderToOAuth(provider) === 'google';
  }

  async saveCredentials(credentials: CloudCredentials): Promise<void> {
    try {
      const engine = this.oauthManager;
      if (engine && this.mapsToGoogle(credentials.provider) && credentials.accessToken && credentials.expiresAt && engine.tokenStorage) {
        await engine.tokenStorage.storeTokens('google', {
          accessToken: credentials.accessToken,
          refreshToken: credentials.refreshToken,
          expiresAt: credentials.expiresAt,
          scope: credentials.scope ?? '',
          tokenType: 'Bearer',
        });
        return;
      }
    } catch (error) {
      log.warn('Engine token store refused the credentials; using the list', error);
    }
    await this.saveLegacyCredentials(credentials);
  }

  async saveLegacyCredentials(credentials: CloudCredentials): Promise<void> {
    try {
      if (!this.masterKey) this.masterKey = DEVELOPMENT_KEY;
      const list = await this.getAllStoredCredentials();
      const payload: Record<string, string> = { provider: credentials.provider, accessToken: credentials.accessToken };
      if (credentials.refreshToken !== undefined) payload.refreshToken = credentials.refreshToken;
      if (credentials.scope !== undefined) payload.scope = credentials.scope;
      if (credentials.userId !== undefined) payload.userId = credentials.userId;
      const { encryptTextToBytes } = await loadQvlt();
      const blob = encryptTextToBytes(JSON.stringify(payload), this.masterKey);
      const entry: StoredCredentialEntry = { encrypted: bytesToBase64(blob), provider: credentials.provider };
      if (credentials.userId !== undefined) entry.userId = credentials.userId;
      if (credentials.expiresAt) entry.expiresAt = credentials.expiresAt.toISOString();
      const kept = list.filter((e) => !(e.provider === credentials.provider && e.userId === credentials.userId));
      kept.push(entry);
      localStorage.setItem(CREDENTIALS_KEY, JSON.stringify(kept));
    } catch (error) {
      throw new Error(`Failed to save credentials: ${messageOf(error)}`);
    }
  }

  async getCredentials(provider: string, userId?: string): Promise<CloudCredentials | null> {
    try {
      const engine = this.oauthManager;
      if (engine && this.mapsToGoogle(provider)) {
        const set = await engine.tokenStorage.getTokens('google');
        if (set) {
          return { provider, accessToken: set.accessToken, refreshToken: set.refreshToken, expiresAt: set.expiresAt, scope: set.scope, userId };
        }
      }
    } catch (error) {
      log.warn('Engine token store could not be read', error);
    }
    return this.getLegacyCredentials(provider, userId);
  }

  /**
   * Looks an entry up. An expired entry is still answered when it carries a refresh token (the
   * caller can refresh it); an expired entry without one is removed.
   */
  async getLegacyCredentials(provider: string, userId?: string): Promise<CloudCredentials | null> {
    try {
      if (!this.masterKey) this.masterKey = DEVELOPMENT_KEY;
      const list = await this.getAllStoredCredentials();
      const entry = list.find((e) => e.provider === provider && (userId === undefined || e.userId === userId));
      if (!entry) return null;
      const expired = entry.expiresAt !== undefined && new Date(entry.expiresAt).getTime() <= Date.now();
      const { decryptBytesToText } = await loadQvlt();
      const payload = JSON.parse(decryptBytesToText(base64ToBytes(entry.encrypted), this.masterKey)) as Record<string, string>;
      if (typeof payload !== 'object' || payload === null || typeof payload.accessToken !== 'string') return null;
      if (expired && !payload.refreshToken) {
        await this.removeCredentials(provider, userId);
        return null;
      }
      const out: CloudCredentials = {
        provider: payload.provider,
        accessToken: payload.accessToken,
        refreshToken: payload.refreshToken,
        scope: payload.scope,
        userId: payload.userId,
      };
      if (entry.expiresAt !== undefined) out.expiresAt = new Date(entry.expiresAt);
      return out;
    } catch (error) {
      log.warn('Stored credentials could not be read', error instanceof Error ? error.message : error);
      return null;
    }
  }

  async getAllStoredCredentials(): Promise<StoredCredentialEntry[]> {
    const text = localStorage.getItem(CREDENTIALS_KEY);
    if (!text) return [];
    try {
      const list = JSON.parse(text) as unknown;
      return Array.isArray(list) ? (list as StoredCredentialEntry[]) : [];
    } catch {
      localStorage.removeItem(CREDENTIALS_KEY);
      return [];
    }
  }

  async getConnectedProviders(): Promise<Array<{ provider: string; userId?: string; expiresAt?: Date }>> {
    if (!this.masterKey) return [];
    return (await this.getAllStoredCredentials()).map((e) => ({
      provider: e.provider,
      userId: e.userId,
      expiresAt: e.expiresAt ? new Date(e.expiresAt) : undefined,
    }));
  }

  async hasCredentials(provider: string, userId?: string): Promise<boolean> {
    if (!this.masterKey) return false;
    return (await this.getAllStoredCredentials()).some((e) => e.provider === provider && e.userId === userId);
  }

  async removeCredentials(provider: string, userId?: string): Promise<void> {
    const engine = this.oauthManager;
    if (engine && this.mapsToGoogle(provider)) {
      try {
        await engine.logout('google');
      } catch (error) {
        log.warn('Engine logout failed', error);
      }
    }
    try {
      const list = await this.getAllStoredCredentials();
      const kept = list.filter((e) => !(e.provider === provider && (userId === undefined || e.userId === userId)));
      if (kept.length === 0) localStorage.removeItem(CREDENTIALS_KEY);
      else localStorage.setItem(CREDENTIALS_KEY, JSON.stringify(kept));
    } catch (error) {
      log.warn('Credentials could not be removed', error);
    }
  }

  async clearAllCredentials(): Promise<void> {
    localStorage.removeItem(CREDENTIALS_KEY);
  }

  async clearMasterPassword(): Promise<void> {
    localStorage.removeItem(MASTER_KEY_KEY);
    localStorage.removeItem(CREDENTIALS_KEY);
    this.masterKey = '';
  }

  async unlock(password: string): Promise<boolean> {
    if (!(await this.verifyMasterPassword(password))) return false;
    this.masterKey = password;
    return true;
  }

  lock(): void {
    this.masterKey = '';
  }

  isUnlocked(): boolean {
    return true;
  }

  async updateCredentials(provider: string, changes: Partial<CloudCredentials>, userId?: string): Promise<void> {
    const current = await this.getCredentials(provider, userId);
    if (!current) throw new Error(`No credentials found for provider: ${provider}`);
    await this.saveCredentials({ ...current, ...changes, provider });
  }

  async getExpiredCredentials(): Promise<Array<{ provider: string; userId?: string }>> {
    if (!this.masterKey) return [];
    const now = Date.now();
    return (await this.getAllStoredCredentials())
      .filter((e) => e.expiresAt !== undefined && new Date(e.expiresAt).getTime() <= now)
      .map((e) => ({ provider: e.provider, userId: e.userId }));
  }

  uint8ArrayToBase64(bytes: Uint8Array): string {
    return bytesToBase64(bytes);
  }

  base64ToUint8Array(text: string): Uint8Array {
    return base64ToBytes(text);
  }

  mapProviderToOAuth(provider: string): 'google' | null {
    const name = provider.toLowerCase();
    return name === 'googledrive' || name === 'google-drive' || name === 'google' ? 'google' : null;
  }
}

export const cloudCredentialManager = new CloudCredentialManager();
