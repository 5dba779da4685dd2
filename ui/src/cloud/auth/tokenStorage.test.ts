import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OAuthTokenStorage, decryptTokenPayload, encryptTokenPayload, type OAuthTokenSet } from './tokenStorage';

const tokens = (over: Partial<OAuthTokenSet> = {}): OAuthTokenSet => ({
  accessToken: 'ya29.access-token-value-0123456789',
  refreshToken: '1//refresh-token-value-abcdef',
  expiresAt: new Date('2030-01-02T03:04:05.678Z'),
  scope: 'files.read',
  tokenType: 'Bearer',
  ...over,
});

function flipFirstBase64Char(text: string): string {
  return (text[0] === 'A' ? 'B' : 'A') + text.slice(1);
}

describe('token store', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it('round-trips tokens through an {encrypted, iv, authTag} envelope, leaving absent members out', async () => {
    const store = new OAuthTokenStorage();
    await store.storeTokens('google', tokens());
    const raw = localStorage.getItem('rizurazede-oauth-google')!;
    const envelope = JSON.parse(raw);
    expect(Object.keys(envelope)).toEqual(['encrypted', 'iv', 'authTag']);
    expect(atob(envelope.iv)).toHaveLength(16);
    expect(atob(envelope.authTag)).toHaveLength(32);
    expect(raw).not.toContain('access-token');
    expect(await store.getTokens('google')).toEqual(tokens());

    await store.storeTokens('box', tokens({ refreshToken: undefined, scope: undefined }));
    const back = await store.getTokens('box');
    expect(back).not.toHaveProperty('refreshToken');
    expect(back).not.toHaveProperty('scope');
    const record = await store.decryptTokens(localStorage.getItem('rizurazede-oauth-box')!);
    expect(Object.keys(record.tokens)).toEqual(['accessToken', 'expiresAt', 'tokenType']);
    expect(Object.keys(record.metadata)).toEqual(['createdAt', 'userId']);
    expect(record.metadata.userId).toMatch(/^user-\d+-[0-9a-z]{1,13}$/);
    expect(localStorage.getItem('rizurazede-user-id')).toBe(record.metadata.userId);

    // A fresh iv per write: two writes differ, both read back.
    const first = raw;
    await store.storeTokens('google', tokens());
    expect(localStorage.getItem('rizurazede-oauth-google')).not.toBe(first);
    expect(await store.getTokens('google')).toEqual(tokens());
    expect(await store.listProviders()).toEqual(expect.arrayContaining(['google', 'box']));
  });

  it('refuses a tampered envelope and a changed key material, keeping the entry', async () => {
    const store = new OAuthTokenStorage();
    await store.storeTokens('dropbox', tokens());
    const good = localStorage.getItem('rizurazede-oauth-dropbox')!;
    const env = JSON.parse(good);
    for (const member of ['encrypted', 'authTag'] as const) {
      const bad = JSON.stringify({ ...env, [member]: flipFirstBase64Char(env[member]) });
      localStorage.setItem('rizurazede-oauth-dropbox', bad);
      expect(await store.getTokens('dropbox')).toBeNull();
      expect(localStorage.getItem('rizurazede-oauth-dropbox')).toBe(bad);
      await expect(store.decryptTokens(bad)).rejects.toThrow('Decryption failed: Authentication tag verification failed');
    }
    localStorage.setItem('rizurazede-oauth-dropbox', 'not json');
    expect(await store.getTokens('dropbox')).toBeNull();
    expect(await store.listProviders()).toEqual([]);

    // Another key (as after a change of host name) cannot open the entry.
    const key = await store.encryptionKey;
    const other = new Uint8Array(key);
    other[0] ^= 1;
    const sealed = encryptTokenPayload('{"x":1}', key);
    expect(() => decryptTokenPayload(sealed.encrypted, other, sealed.iv, sealed.authTag)).toThrow(
      'Authentication tag verification failed',
    );
    expect(decryptTokenPayload(sealed.encrypted, key, sealed.iv, sealed.authTag)).toBe('{"x":1}');
  });

  it('derives the key once for many stores, reads and writes', async () => {
    vi.resetModules();
    const fresh = await import('./tokenStorage');
    const spy = vi.spyOn(crypto.subtle, 'deriveBits');
    const store = new fresh.OAuthTokenStorage();
    const again = new fresh.OAuthTokenStorage();
    for (let i = 0; i < 5; i++) {
      await store.storeTokens('onedrive', tokens());
      expect(await again.getTokens('onedrive')).toEqual(tokens());
    }
    expect(spy).toHaveBeenCalledTimes(1);
  });

  it('refuses an invalid expiry and writes nothing', async () => {
    const store = new OAuthTokenStorage();
    await expect(store.storeTokens('google', tokens({ expiresAt: new Date('nope') }))).rejects.toThrow(
      'Invalid expiration date provided',
    );
    expect(localStorage.getItem('rizurazede-oauth-google')).toBeNull();
  });

  it('runs the cipher with the 32 derived bytes widened to 128 key bytes (38 rounds, not AES-256)', async () => {
    const key = Uint8Array.from({ length: 32 }, (_, i) => i);
    const sealed = encryptTokenPayload('hello', key);
    expect(decryptTokenPayload(sealed.encrypted, key, sealed.iv, sealed.authTag)).toBe('hello');
    const CryptoJS = (await import('crypto-js')).default;
    const aes256 = CryptoJS.AES.decrypt(
      CryptoJS.lib.CipherParams.create({ ciphertext: CryptoJS.enc.Base64.parse(sealed.encrypted) }),
      CryptoJS.lib.WordArray.create(Array.from({ length: 8 }, (_, i) => ((4 * i) << 24) | ((4 * i + 1) << 16) | ((4 * i + 2) << 8) | (4 * i + 3)), 32),
      { iv: CryptoJS.enc.Base64.parse(sealed.iv) },
    );
    let plainUnderAes256: string | null = null;
    try {
      plainUnderAes256 = CryptoJS.enc.Utf8.stringify(aes256);
    } catch {
      plainUnderAes256 = null;
    }
    expect(plainUnderAes256).not.toBe('hello');
  });
});
