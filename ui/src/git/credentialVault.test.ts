import { beforeEach, describe, expect, it } from 'vitest';
import { loadQvlt } from '../vault';
import { base64ToBytes, bytesToBase64 } from '../platform';
import { CREDENTIALS_STORAGE, GitCredentialStore, MASTER_KEY_STORAGE } from './credentialVault';

let store: GitCredentialStore;
beforeEach(() => {
  localStorage.clear();
  store = new GitCredentialStore();
});

const creds = { username: 'ann', token: 'tok-123' };

describe('master password', () => {
  it('needs 8 characters, blanks counting, and unlocks at once', async () => {
    await expect(store.setMasterPassword('1234567')).rejects.toThrow('Master password must be at least 8 characters long');
    await expect(store.setMasterPassword('')).rejects.toThrow('at least 8');
    expect(store.isUnlocked()).toBe(false);
    await store.setMasterPassword('    1234');
    expect(store.isUnlocked()).toBe(true);
    expect(store.hasMasterPassword()).toBe(true);
  });

  it('stores a salted verifier, never the password or its plain digest', async () => {
    await store.setMasterPassword('correct horse');
    const a = localStorage.getItem(MASTER_KEY_STORAGE)!;
    await new GitCredentialStore().setMasterPassword('correct horse');
    const b = localStorage.getItem(MASTER_KEY_STORAGE)!;
    expect(a).toMatch(/^pbkdf2-sha256\$600000\$/);
    expect(a).not.toBe(b);
    expect(a).not.toContain(await store.hashPassword('correct horse'));
    const fresh = new GitCredentialStore();
    expect(await fresh.unlock('wrong password')).toBe(false);
    expect(fresh.isUnlocked()).toBe(false);
    expect(await fresh.unlock('correct horse')).toBe(true);
  });

  it('accepts a legacy SHA-256 digest once and rewrites it as a salted verifier', async () => {
    localStorage.setItem(MASTER_KEY_STORAGE, await store.hashPassword('legacy-pass'));
    expect(await store.unlock('not-it-at-all')).toBe(false);
    expect(localStorage.getItem(MASTER_KEY_STORAGE)).toMatch(/^[0-9a-f]{64}$/);
    expect(await store.unlock('legacy-pass')).toBe(true);
    expect(localStorage.getItem(MASTER_KEY_STORAGE)).toMatch(/^pbkdf2-sha256\$/);
    expect(await new GitCredentialStore().verifyMasterPassword('legacy-pass')).toBe(true);
  });

  it('clearing forgets both keys and locks', async () => {
    await store.setMasterPassword('password1');
    await store.saveCredentials(creds);
    await store.clearMasterPassword();
    expect([store.hasMasterPassword(), store.hasCredentials(), store.isUnlocked()]).toEqual([false, false, false]);
    expect(await store.verifyMasterPassword('password1')).toBe(false);
  });
});

describe('credentials', () => {
  it('refuses to save or read while locked; remember=false stores nothing', async () => {
    await expect(store.saveCredentials(creds)).rejects.toThrow('Master password not set. Please set a master password first.');
    await expect(store.getCredentials()).rejects.toThrow('Master password not set. Please unlock credentials first.');
    await store.setMasterPassword('password1');
    await store.saveCredentials(creds, false);
    expect(store.hasCredentials()).toBe(false);
    await store.saveCredentials(creds);
    expect(store.hasCredentials()).toBe(true);
    expect(localStorage.getItem(CREDENTIALS_STORAGE)).not.toContain('tok-123');
    expect(await store.getCredentials()).toEqual(creds);
  });

  it('are bound to the origin of their remote and offered to no other', async () => {
    await store.setMasterPassword('password1');
    await store.saveCredentials({ ...creds, remoteUrl: 'https://git.example/org/a.git' });
    expect(await store.getCredentials('https://git.example:443/other/b.git')).toMatchObject(creds);
    expect(await store.getCredentials('http://git.example/org/a.git')).toBeNull();
    expect(await store.getCredentials('https://git.example:8443/org/a.git')).toBeNull();
    expect(await store.getCredentials('https://evil.example/org/a.git')).toBeNull();
    expect(await store.getCredentials('not a url')).toBeNull();
  });

  it('a record bound to nothing binds on its first use', async () => {
    await store.setMasterPassword('password1');
    await store.saveCredentials(creds);
    expect(await store.getCredentials('http://127.0.0.1:9/a.git')).toMatchObject({ ...creds, remoteUrl: 'http://127.0.0.1:9' });
    expect(await store.getCredentials('https://other.example/a.git')).toBeNull();
    expect(JSON.parse(localStorage.getItem(CREDENTIALS_STORAGE)!).origin).toBe('http://127.0.0.1:9');
  });

  it('are encrypted under a key as costly to guess as the verifier; an older record is read and rewritten at unlock', async () => {
    const { encryptTextToBytes, decryptBytesToText } = await loadQvlt();
    await store.setMasterPassword('password1');
    await store.saveCredentials(creds);
    const record = JSON.parse(localStorage.getItem(CREDENTIALS_STORAGE)!);
    // The master password tried straight against the record opens nothing.
    expect(() => decryptBytesToText(base64ToBytes(record.encrypted), 'password1')).toThrow();
    expect(record.kdf).toMatch(/^pbkdf2-sha256\$600000\$[A-Za-z0-9+/]{22}==$/);
    expect(record.kdf.split('$')[2]).not.toBe(localStorage.getItem(MASTER_KEY_STORAGE)!.split('$')[2]);
    expect(await new GitCredentialStore().unlock('password1')).toBe(true);

    const remoteUrl = 'https://git.example/a.git';
    const older = { encrypted: bytesToBase64(encryptTextToBytes(JSON.stringify(creds), 'password1')), remoteUrl };
    localStorage.setItem(CREDENTIALS_STORAGE, JSON.stringify(older));
    expect(await store.getCredentials()).toEqual({ ...creds, remoteUrl });
    const later = new GitCredentialStore();
    expect(await later.unlock('password1')).toBe(true);
    const rewritten = JSON.parse(localStorage.getItem(CREDENTIALS_STORAGE)!);
    expect(rewritten).toMatchObject({ remoteUrl, kdf: expect.stringMatching(/^pbkdf2-sha256\$600000\$/) });
    expect(() => decryptBytesToText(base64ToBytes(rewritten.encrypted), 'password1')).toThrow();
    expect(await later.getCredentials()).toEqual({ ...creds, remoteUrl });
  });

  it('a record made under another password fails with the decryption message', async () => {
    await store.setMasterPassword('password1');
    await store.saveCredentials(creds);
    const other = new GitCredentialStore();
    await other.setMasterPassword('password2');
    await expect(other.getCredentials()).rejects.toThrow(/^Failed to retrieve credentials: Failed to decrypt/);
    localStorage.setItem(CREDENTIALS_STORAGE, '{bad json');
    await expect(other.getCredentials()).rejects.toThrow(/^Failed to retrieve credentials: /);
  });
});
