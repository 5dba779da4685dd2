// The git credential store: one user name and token, encrypted in the "QVLT02" format under a
// master password that only ever lives in memory. Local storage keeps a salted PBKDF2 verifier of
// the master password (an older unsalted SHA-256 digest is accepted once and then rewritten) and
// the encrypted record, bound to the origin (scheme, host, port) of the remote it serves. The
// record's password is a key drawn from the master password with the verifier's strength (and a
// salt of its own), so a guess costs as much against the record as against the verifier; a record
// encrypted under the master password itself is rewritten so at the next unlock.
import { base64ToBytes, bytesToBase64, messageOf } from '../platform';
import { loadQvlt } from '../vault';
import type { GitCredentials } from './types';
import { urlOrigin } from './urls';

export const MASTER_KEY_STORAGE = 'rizurazede_git_master_key';
export const CREDENTIALS_STORAGE = 'rizurazede_git_credentials';
export const VERIFIER_ITERATIONS = 600_000;
const VERIFIER_PREFIX = 'pbkdf2-sha256';
const LEGACY_DIGEST = /^[0-9a-f]{64}$/;

interface StoredRecord {
  encrypted: string;
  /** "pbkdf2-sha256$<iterations>$<salt>": how the record's key comes from the master password. */
  kdf?: string;
  remoteUrl?: string;
  /** The origin the credentials serve; a record without one binds on its first use. */
  origin?: string;
}

const utf8 = (text: string) => new TextEncoder().encode(text);
const toHex = (bytes: ArrayBuffer) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');

async function pbkdf2(password: string, salt: Uint8Array, iterations: number): Promise<string> {
  const key = await crypto.subtle.importKey('raw', utf8(password), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: salt as BufferSource, iterations },
    key,
    256,
  );
  return bytesToBase64(new Uint8Array(bits));
}

function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

/** The record's key, and its description, for a master password. */
async function recordKey(password: string, kdf?: string): Promise<{ key: string; kdf: string }> {
  if (kdf === undefined) {
    const salt = crypto.getRandomValues(new Uint8Array(16));
    kdf = `${VERIFIER_PREFIX}$${VERIFIER_ITERATIONS}$${bytesToBase64(salt)}`;
  }
  const [prefix, rounds, salt] = kdf.split('$');
  const iterations = Number(rounds);
  if (prefix !== VERIFIER_PREFIX || !Number.isInteger(iterations) || iterations < 1 || !salt)
    throw new Error('the stored record names an unknown key derivation');
  return { key: await pbkdf2(password, base64ToBytes(salt), iterations), kdf };
}

export class GitCredentialStore {
  private masterKey: string | null = null;
  /** The last record key drawn from the master password (each costs a strong derivation). */
  private derived: { kdf: string; key: string } | null = null;

  private setKey(password: string | null): void {
    this.masterKey = password;
    this.derived = null;
  }

  private async keyFor(kdf?: string): Promise<{ key: string; kdf: string }> {
    if (kdf !== undefined && this.derived?.kdf === kdf) return this.derived;
    this.derived = await recordKey(this.masterKey!, kdf);
    return this.derived;
  }

  /** The 64-digit lower-case hexadecimal SHA-256 digest of the text's UTF-8 bytes. */
  async hashPassword(password: string): Promise<string> {
    return toHex(await crypto.subtle.digest('SHA-256', utf8(password)));
  }

  /** The salted verifier stored for a master password. */
  async makeVerifier(password: string): Promise<string> {
    const salt = crypto.getRandomValues(new Uint8Array(16));
    const hash = await pbkdf2(password, salt, VERIFIER_ITERATIONS);
    return `${VERIFIER_PREFIX}$${VERIFIER_ITERATIONS}$${bytesToBase64(salt)}$${hash}`;
  }

  async setMasterPassword(password: string): Promise<void> {
    if (!password || password.length < 8) throw new Error('Master password must be at least 8 characters long');
    this.setKey(password);
    localStorage.setItem(MASTER_KEY_STORAGE, await this.makeVerifier(password));
  }

  async verifyMasterPassword(password: string): Promise<boolean> {
    const stored = localStorage.getItem(MASTER_KEY_STORAGE);
    if (!stored) return false;
    if (LEGACY_DIGEST.test(stored)) {
      if (!sameText(await this.hashPassword(password), stored)) return false;
      localStorage.setItem(MASTER_KEY_STORAGE, await this.makeVerifier(password));
      return true;
    }
    const [prefix, rounds, salt, hash] = stored.split('$');
    const iterations = Number(rounds);
    if (prefix !== VERIFIER_PREFIX || !Number.isInteger(iterations) || iterations < 1 || !salt || !hash) return false;
    try {
      return sameText(await pbkdf2(password, base64ToBytes(salt), iterations), hash);
    } catch {
      return false;
    }
  }

  hasMasterPassword(): boolean {
    return localStorage.getItem(MASTER_KEY_STORAGE) !== null;
  }

  hasCredentials(): boolean {
    return localStorage.getItem(CREDENTIALS_STORAGE) !== null;
  }

  isUnlocked(): boolean {
    return this.masterKey !== null;
  }

  async unlock(password: string): Promise<boolean> {
    if (!(await this.verifyMasterPassword(password))) return false;
    this.setKey(password);
    await this.upgradeRecord();
    return true;
  }

  /** Re-encrypts a record kept under the master password itself; one it cannot open stays as it is. */
  private async upgradeRecord(): Promise<void> {
    try {
      const raw = localStorage.getItem(CREDENTIALS_STORAGE);
      const record = raw === null ? null : (JSON.parse(raw) as StoredRecord);
      if (!record || typeof record.encrypted !== 'string' || record.kdf !== undefined) return;
      const { decryptBytesToText } = await loadQvlt();
      const plain = decryptBytesToText(base64ToBytes(record.encrypted), this.masterKey!);
      localStorage.setItem(CREDENTIALS_STORAGE, JSON.stringify({ ...record, ...(await this.seal(plain)) }));
    } catch {
      /* read as it is; getCredentials reports what is wrong with it */
    }
  }

  /** The payload encrypted under a fresh record key. */
  private async seal(payload: string): Promise<Pick<StoredRecord, 'encrypted' | 'kdf'>> {
    const { encryptTextToBytes } = await loadQvlt();
    const { key, kdf } = await this.keyFor();
    return { encrypted: bytesToBase64(encryptTextToBytes(payload, key)), kdf };
  }

  async clearMasterPassword(): Promise<void> {
    localStorage.removeItem(MASTER_KEY_STORAGE);
    localStorage.removeItem(CREDENTIALS_STORAGE);
    this.setKey(null);
  }

  async saveCredentials(credentials: GitCredentials, remember = true): Promise<void> {
    if (!this.masterKey) throw new Error('Master password not set. Please set a master password first.');
    if (!remember) return;
    try {
      const payload = JSON.stringify({ username: credentials.username, token: credentials.token });
      const record: StoredRecord = await this.seal(payload);
      if (credentials.remoteUrl) {
        record.remoteUrl = credentials.remoteUrl;
        const origin = urlOrigin(credentials.remoteUrl);
        if (origin) record.origin = origin;
      }
      localStorage.setItem(CREDENTIALS_STORAGE, JSON.stringify(record));
    } catch (err) {
      throw new Error(`Failed to save credentials: ${messageOf(err)}`);
    }
  }

  /**
   * The stored credentials. Asked for a remote, they answer only when the record is bound to the
   * remote's origin; a record bound to nothing yet is bound to that origin now. Asked for no remote
   * (to show them to their owner), they answer as stored.
   */
  async getCredentials(remoteUrl?: string): Promise<GitCredentials | null> {
    if (!this.masterKey) throw new Error('Master password not set. Please unlock credentials first.');
    const raw = localStorage.getItem(CREDENTIALS_STORAGE);
    if (raw === null) return null;
    try {
      const record = JSON.parse(raw) as StoredRecord;
      if (typeof record?.encrypted !== 'string') throw new Error('the stored record is damaged');
      let origin = record.origin ?? urlOrigin(record.remoteUrl);
      if (remoteUrl !== undefined) {
        const wanted = urlOrigin(remoteUrl);
        if (!wanted) return null;
        if (origin && origin !== wanted) return null;
        if (!origin) {
          origin = wanted;
          localStorage.setItem(CREDENTIALS_STORAGE, JSON.stringify({ ...record, origin }));
        }
      }
      const { decryptBytesToText } = await loadQvlt();
      const key = record.kdf === undefined ? this.masterKey : (await this.keyFor(record.kdf)).key;
      const { username, token } = JSON.parse(decryptBytesToText(base64ToBytes(record.encrypted), key));
      const found: GitCredentials = { username: String(username ?? ''), token: String(token ?? '') };
      const bound = record.remoteUrl ?? origin;
      if (bound) found.remoteUrl = bound;
      return found;
    } catch (err) {
      throw new Error(`Failed to retrieve credentials: ${messageOf(err)}`);
    }
  }
}

export const gitCredentialStore = new GitCredentialStore();
