import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CREDENTIALS_KEY, CloudCredentialManager, MASTER_KEY_KEY } from './credentials';

describe('cloud credential store (browser mode)', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it('round-trips credentials as QVLT02 blobs, replacing by provider and user', async () => {
    const store = new CloudCredentialManager();
    const expiresAt = new Date(Date.now() + 3_600_000);
    await store.saveCredentials({ provider: 'dropbox', accessToken: 'sl.secret-access', refreshToken: 'refresh-1', expiresAt, userId: 'u1' });
    await store.saveCredentials({ provider: 'dropbox', accessToken: 'sl.second', userId: 'u2' });
    await store.saveCredentials({ provider: 'dropbox', accessToken: 'sl.replaced', refreshToken: 'refresh-2', expiresAt, userId: 'u1' });
    const raw = localStorage.getItem(CREDENTIALS_KEY)!;
    expect(raw).not.toContain('sl.');
    const list = JSON.parse(raw);
    expect(list.map((e: { userId: string }) => e.userId)).toEqual(['u2', 'u1']);
    expect(atob(list[1].encrypted).startsWith('QVLT02')).toBe(true);
    expect(await store.getCredentials('dropbox', 'u1')).toEqual({
      provider: 'dropbox',
      accessToken: 'sl.replaced',
      refreshToken: 'refresh-2',
      scope: undefined,
      userId: 'u1',
      expiresAt,
    });
    expect((await store.getCredentials('dropbox'))?.accessToken).toBe('sl.second');
    await store.updateCredentials('dropbox', { accessToken: 'sl.updated' }, 'u2');
    expect((await store.getCredentials('dropbox', 'u2'))?.accessToken).toBe('sl.updated');
    await expect(store.updateCredentials('box', {})).rejects.toThrow('No credentials found for provider: box');
    await store.removeCredentials('dropbox');
    expect(localStorage.getItem(CREDENTIALS_KEY)).toBeNull();
  });

  it('keeps an expired entry that can still be refreshed and drops one that cannot', async () => {
    const store = new CloudCredentialManager();
    const past = new Date(Date.now() - 1000);
    await store.saveCredentials({ provider: 'box', accessToken: 'a', refreshToken: 'r', expiresAt: past });
    await store.saveCredentials({ provider: 'onedrive', accessToken: 'b', expiresAt: past });
    expect(await store.getCredentials('box')).toMatchObject({ accessToken: 'a', refreshToken: 'r', expiresAt: past });
    expect(await store.getCredentials('onedrive')).toBeNull();
    expect(JSON.parse(localStorage.getItem(CREDENTIALS_KEY)!).map((e: { provider: string }) => e.provider)).toEqual(['box']);
  });

  it('stores a salted master-password verifier and rewrites a legacy digest once', async () => {
    const store = new CloudCredentialManager();
    await expect(store.setMasterPassword('short')).rejects.toThrow('Master password must be at least 8 characters long');
    await store.setMasterPassword('correct horse');
    const verifier = localStorage.getItem(MASTER_KEY_KEY)!;
    expect(verifier).toMatch(/^pbkdf2-sha256\$100000\$[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+$/);
    expect(await store.verifyMasterPassword('correct horse')).toBe(true);
    expect(await store.verifyMasterPassword('wrong horse')).toBe(false);
    await store.setMasterPassword('correct horse');
    expect(localStorage.getItem(MASTER_KEY_KEY)).not.toBe(verifier); // fresh salt

    // An older program stored the bare SHA-256 digest.
    localStorage.setItem(MASTER_KEY_KEY, await store.hashPassword('legacy password'));
    expect(await store.unlock('not it at all')).toBe(false);
    expect(localStorage.getItem(MASTER_KEY_KEY)).toMatch(/^[0-9a-f]{64}$/);
    expect(await store.unlock('legacy password')).toBe(true);
    expect(localStorage.getItem(MASTER_KEY_KEY)).toMatch(/^pbkdf2-sha256\$/);
    expect(await store.verifyMasterPassword('legacy password')).toBe(true);

    // Entries written under another key read as null.
    store.lock();
    await store.saveCredentials({ provider: 'box', accessToken: 'x' });
    await store.setMasterPassword('a new master key');
    expect(await store.getCredentials('box')).toBeNull();
  });
});
