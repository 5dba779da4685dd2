// Encrypted, authenticated storage of each provider's OAuth tokens in local storage.
//
// Envelope: JSON {encrypted, iv, authTag}, all standard Base64. The cipher is crypto-js AES-CBC
// with PKCS#7 under a 128-byte key K whose 32 words each hold one byte of the derived key (so the
// block cipher runs 38 rounds), and the tag is HMAC-SHA256 under K over the lower-case hex text of
// the ciphertext. The derived key is PBKDF2-HMAC-SHA256 (100,000 iterations) over the key
// material, computed once per key material and kept in memory.
import CryptoJS from 'crypto-js';
import { CLOUD_SETTINGS } from './settings';
import { createLogger, messageOf } from '../../platform';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

export interface OAuthTokenSet {
  accessToken: string;
  refreshToken?: string;
  expiresAt: Date;
  scope?: string;
  tokenType: string;
}

export interface StoredTokenRecord {
  provider: string;
  tokens: {
    accessToken: string;
    refreshToken?: string;
    expiresAt: string;
    scope?: string;
    tokenType: string;
  };
  metadata: { createdAt: string; userId: string };
}

export interface EncryptedTokenPayload {
  encrypted: string;
  iv: string;
  authTag: string;
}

export const TOKEN_KEY_PREFIX = 'rizurazede-oauth';
export const USER_ID_KEY = 'rizurazede-user-id';
export const TOKEN_PBKDF2_ITERATIONS = 100_000;

// Deployment settings with fixed defaults; changing either makes every stored entry unreadable.
export const TOKEN_KEY_SUFFIX = CLOUD_SETTINGS.APP_TOKEN_KEY_SUFFIX ?? 'rizu-tokenvaultk';
export const TOKEN_KEY_SALT = CLOUD_SETTINGS.APP_TOKEN_KEY_SALT ?? 'rizu-oauthsalts';
const FALLBACK_PASSPHRASE = 'rizurazede-oauth-fallback';

type Platform = 'windows' | 'macos' | 'linux' | 'unknown';
type TokenMap = Record<string, string>;

function hasWindow(): boolean {
  return typeof window !== 'undefined';
}

function localStore(): Storage | null {
  if (!hasWindow()) return null;
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

function hostProcess(): { platform?: string } | undefined {
  return (globalThis as { process?: { platform?: string } }).process;
}

const utf8 = new TextEncoder();

/** PBKDF2-HMAC-SHA256, 100,000 iterations, 32 bytes. */
export async function deriveTokenKey(passphrase: string, salt: string): Promise<Uint8Array> {
  const base = await crypto.subtle.importKey('raw', utf8.encode(passphrase), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: utf8.encode(salt), iterations: TOKEN_PBKDF2_ITERATIONS },
    base,
    256,
  );
  return new Uint8Array(bits);
}

// One derivation per key material for the life of the page.
const derivedKeys = new Map<string, Promise<Uint8Array>>();

function cachedKey(passphrase: string, salt: string): Promise<Uint8Array> {
  const id = `${salt}\u0000${passphrase}`;
  let key = derivedKeys.get(id);
  if (!key) {
    key = deriveTokenKey(passphrase, salt);
    derivedKeys.set(id, key);
    key.catch(() => derivedKeys.delete(id));
  }
  return key;
}

/** K: each derived byte widened to a big-endian 32-bit word. */
function cipherKey(key: Uint8Array): CryptoJS.lib.WordArray {
  return CryptoJS.lib.WordArray.create(Array.from(key), key.length * 4);
}

function tagOf(ciphertext: CryptoJS.lib.WordArray, k: CryptoJS.lib.WordArray): CryptoJS.lib.WordArray {
  return CryptoJS.HmacSHA256(ciphertext.toString(CryptoJS.enc.Hex), k);
}

/** Compares two texts in time that depends only on their length. */
function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

export function encryptTokenPayload(plaintext: string, key: Uint8Array): EncryptedTokenPayload {
  const k = cipherKey(key);
  const iv = CryptoJS.lib.WordArray.random(16);
  const sealed = CryptoJS.AES.encrypt(CryptoJS.enc.Utf8.parse(plaintext), k, {
    iv,
    mode: CryptoJS.mode.CBC,
    padding: CryptoJS.pad.Pkcs7,
  });
  const ciphertext = sealed.ciphertext;
  return {
    encrypted: CryptoJS.enc.Base64.stringify(ciphertext),
    iv: CryptoJS.enc.Base64.stringify(iv),
    authTag: CryptoJS.enc.Base64.stringify(tagOf(ciphertext, k)),
  };
}

export function decryptTokenPayload(encrypted: string, key: Uint8Array, iv: string, authTag: string): string {
  const k = cipherKey(key);
  const ciphertext = CryptoJS.enc.Base64.parse(encrypted);
  const expected = tagOf(ciphertext, k).toString(CryptoJS.enc.Hex);
  const stored = CryptoJS.enc.Base64.parse(authTag).toString(CryptoJS.enc.Hex);
  if (!sameText(expected, stored)) throw new Error('Authentication tag verification failed');
  const plain = CryptoJS.AES.decrypt(CryptoJS.lib.CipherParams.create({ ciphertext }), k, {
    iv: CryptoJS.enc.Base64.parse(iv),
    mode: CryptoJS.mode.CBC,
    padding: CryptoJS.pad.Pkcs7,
  });
  if (plain.sigBytes < 0) throw new Error('Invalid padding');
  return CryptoJS.enc.Utf8.stringify(plain);
}

function validDate(value: unknown): Date | undefined {
  const date =
    value instanceof Date ? value : typeof value === 'string' || typeof value === 'number' ? new Date(value) : undefined;
  return date && !Number.isNaN(date.getTime()) ? date : undefined;
}

export class OAuthTokenStorage {
  readonly keyPrefix = TOKEN_KEY_PREFIX;
  readonly platform: Platform;
  /** The 32 derived key bytes, derived once per key material. */
  readonly encryptionKey: Promise<Uint8Array>;

  constructor() {
    this.platform = this.detectPlatform();
    this.encryptionKey = this.deriveEncryptionKey();
    // A failed derivation shows up at the first read or write, not as an unhandled rejection.
    this.encryptionKey.catch(() => undefined);
  }

  /** The key material: the page's host name and the suffix (no user-agent text). */
  keyMaterial(): string {
    if (hasWindow()) return `${window.location.hostname}-${TOKEN_KEY_SUFFIX}`;
    return FALLBACK_PASSPHRASE;
  }

  deriveEncryptionKey(): Promise<Uint8Array> {
    return cachedKey(this.keyMaterial(), TOKEN_KEY_SALT);
  }

  detectPlatform(): Platform {
    if (hasWindow()) return 'unknown';
    switch (hostProcess()?.platform) {
      case 'win32':
        return 'windows';
      case 'darwin':
        return 'macos';
      case 'linux':
        return 'linux';
      default:
        return 'unknown';
    }
  }

  getUserId(): string {
    const store = localStore();
    if (!store) return 'unknown-user';
    const existing = store.getItem(USER_ID_KEY);
    if (existing) return existing;
    const id = `user-${Date.now()}-${Math.random().toString(36).substring(2, 15)}`;
    store.setItem(USER_ID_KEY, id);
    return id;
  }

  async encryptTokens(record: StoredTokenRecord): Promise<string> {
    const payload = encryptTokenPayload(JSON.stringify(record), await this.encryptionKey);
    return JSON.stringify({ encrypted: payload.encrypted, iv: payload.iv, authTag: payload.authTag });
  }

  async decryptTokens(envelope: string): Promise<StoredTokenRecord> {
    try {
      const key = await this.encryptionKey;
      const parsed = JSON.parse(envelope) as Partial<EncryptedTokenPayload>;
      const text = decryptTokenPayload(String(parsed.encrypted ?? ''), key, String(parsed.iv ?? ''), String(parsed.authTag ?? ''));
      const record = JSON.parse(text) as StoredTokenRecord;
      if (!record || !record.provider || !record.tokens || !record.metadata) {
        throw new Error('Invalid token data structure');
      }
      return record;
    } catch (error) {
      const message = messageOf(error, 'unknown error');
      throw new Error(`Decryption failed: ${message}`);
    }
  }

  async storeTokens(provider: string, tokens: OAuthTokenSet): Promise<void> {
    const expiresAt = validDate(tokens.expiresAt);
    if (!expiresAt) throw new Error('Invalid expiration date provided');
    const record: StoredTokenRecord = {
      provider,
      tokens: {
        accessToken: tokens.accessToken,
        refreshToken: tokens.refreshToken || undefined,
        expiresAt: expiresAt.toISOString(),
        scope: tokens.scope || undefined,
        tokenType: tokens.tokenType,
      },
      metadata: { createdAt: new Date().toISOString(), userId: this.getUserId() },
    };
    await this.storeSecurely(this.keyFor(provider), await this.encryptTokens(record));
  }

  async getTokens(provider: string): Promise<OAuthTokenSet | null> {
    let envelope: string | null;
    try {
      envelope = await this.retrieveSecurely(this.keyFor(provider));
    } catch (error) {
      consoleLine.error(`Failed to retrieve tokens for provider ${provider}:`, error);
      return null;
    }
    if (!envelope) return null;
    try {
      const { tokens } = await this.decryptTokens(envelope);
      const set: OAuthTokenSet = {
        accessToken: tokens.accessToken,
        expiresAt: new Date(tokens.expiresAt),
        tokenType: tokens.tokenType,
      };
      if (tokens.refreshToken !== undefined) set.refreshToken = tokens.refreshToken;
      if (tokens.scope !== undefined) set.scope = tokens.scope;
      return set;
    } catch {
      return null;
    }
  }

  async removeTokens(provider: string): Promise<void> {
    await this.deleteSecurely(this.keyFor(provider));
  }

  async listProviders(): Promise<string[]> {
    const store = localStore();
    if (!store) return [];
    const keys: string[] = [];
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (key && key.startsWith(this.keyPrefix)) keys.push(key);
    }
    const names: string[] = [];
    for (const key of keys) {
      try {
        const value = store.getItem(key);
        if (!value) continue;
        const record = await this.decryptTokens(value);
        if (record.provider) names.push(record.provider);
      } catch {
        /* unreadable entries are skipped */
      }
    }
    return names;
  }

  async storeSecurely(key: string, value: string): Promise<void> {
    const store = localStore();
    if (store) store.setItem(key, value);
    else this.storeFile(key, value);
  }

  async retrieveSecurely(key: string): Promise<string | null> {
    const store = localStore();
    return store ? store.getItem(key) : this.retrieveFile(key);
  }

  async deleteSecurely(key: string): Promise<void> {
    const store = localStore();
    if (store) store.removeItem(key);
    else this.deleteFile(key);
  }

  storeFile(key: string, value: string): void {
    if (hasWindow()) throw new Error('File storage not available in browser environment');
    const g = globalThis as { kevoEditOAuthStorage?: TokenMap };
    g.kevoEditOAuthStorage ??= {};
    g.kevoEditOAuthStorage[key] = value;
  }

  retrieveFile(key: string): string | null {
    if (hasWindow()) return null;
    return (globalThis as { kevoEditOAuthStorage?: TokenMap }).kevoEditOAuthStorage?.[key] ?? null;
  }

  deleteFile(key: string): void {
    if (hasWindow()) return;
    const map = (globalThis as { kevoEditOAuthStorage?: TokenMap }).kevoEditOAuthStorage;
    if (map) delete map[key];
  }

  private keyFor(provider: string): string {
    return `${this.keyPrefix}-${provider}`;
  }
}
