// Google Drive against the Drive stand-in on 127.0.0.1, signed in through the shared desktop
// engine (tokens seeded in its store; the sign-in road itself is covered by the sign-in tests).
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../../../tests/standins/cloud.mjs';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { providerConformance } from '../testing/conformance';
import type { OAuthGoogleDriveProvider } from './googleDrive';

let cloud: CloudStandin;
let shell: FakeShell;
let drive: OAuthGoogleDriveProvider;
let mod: typeof import('./googleDrive');

async function setup() {
  if (drive) return drive;
  cloud = await startCloudStandin();
  for (const [k, v] of Object.entries(cloud.env)) vi.stubEnv(k, v);
  // The shell's own origin chooses the development settings; this test page's origin does not.
  vi.stubEnv('APP_ENVIRONMENT', 'development');
  vi.stubEnv('APP_GOOGLE_CLIENT_APP', cloud.clients.google.clientId);
  vi.stubEnv('APP_GOOGLE_API_KEY', 'AIzaSyStandinKey-0123456789abcdefghijk');
  vi.stubEnv('APP_HOSTED_WEB_ORIGIN', window.location.origin);
  shell = installFakeShell();
  vi.resetModules();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  mod = await import('./googleDrive');
  drive = new mod.OAuthGoogleDriveProvider();
  const pair = cloud.issueTokens('google');
  await drive.oauthManager.tokenStorage.storeTokens('google', {
    accessToken: pair.access,
    refreshToken: pair.refresh,
    expiresAt: new Date(Date.now() + 3_600_000),
    tokenType: 'Bearer',
  });
  return drive;
}

afterAll(async () => {
  shell?.uninstall();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
  await cloud?.stop();
});

const FAULT_PATHS = {
  download: ['GET', /\/drive\/v3\/files\/[^/]+$/],
  upload: ['POST', /\/upload\/drive\/v3\/files$/],
  list: ['GET', /\/drive\/v3\/files$/],
} as const;

providerConformance('Google Drive', async () => ({
  provider: await setup(),
  inject: ({ status, operation, times }) => {
    const [method, path] = FAULT_PATHS[operation];
    cloud.inject({ method, path, status, times: times ?? 1 });
  },
}));

describe('Google Drive specifics', () => {
  beforeAll(setup);

  it('lists every page and keeps .md and .qvlt names in any case', async () => {
    const folder = cloud.drive.create({ name: 'Paged', mimeType: 'application/vnd.google-apps.folder' }).id;
    for (let i = 0; i < 250; i++) cloud.drive.create({ name: `n${i}.md`, mimeType: 'text/markdown', parents: [folder] }, `#${i}`);
    cloud.drive.create({ name: 'Note.MD', mimeType: 'text/markdown', parents: [folder] }, 'x');
    cloud.drive.create({ name: 'notes.txt', mimeType: 'text/plain', parents: [folder] }, 'x');
    cloud.drive.create({ name: 'diary.QVLT', mimeType: 'application/octet-stream', parents: [folder] }, 'x');
    cloud.drive.create({ name: 'sub', mimeType: 'application/vnd.google-apps.folder', parents: [folder] });
    const before = cloud.requestsTo('/drive/v3/files').length;
    const files = await drive.listFiles(folder);
    expect(cloud.requestsTo('/drive/v3/files').length - before).toBe(3);
    expect(files).toHaveLength(252);
    expect(files.map((f) => f.name)).toEqual(expect.arrayContaining(['Note.MD', 'diary.QVLT']));
    expect(files.find((f) => f.name === 'n7.md')).toMatchObject({ size: 2, mimeType: 'text/markdown' });
  });

  it('names a text note without extension .md and keeps a byte note name', async () => {
    const folder = await drive.createApplicationFolder();
    expect((await drive.uploadFile(folder, 'Shopping', 'milk')).name).toBe('Shopping.md');
    expect((await drive.uploadFile(folder, 'Shopping', new Uint8Array([1, 2])))).toMatchObject({
      name: 'Shopping',
      mimeType: 'application/octet-stream',
      size: 2,
    });
  });

  it('retries a failed folder search instead of creating a second folder', async () => {
    const folders = () => [...cloud.drive.files.values()].filter((f) => f.name === 'Rizurazede');
    const id = await drive.createApplicationFolder();
    expect(folders()).toHaveLength(1);
    cloud.inject({ method: 'GET', path: /\/drive\/v3\/files$/, status: 503, times: 1 });
    expect(await drive.createApplicationFolder()).toBe(id);
    cloud.inject({ method: 'GET', path: /\/drive\/v3\/files$/, status: 403, times: 1 });
    await expect(drive.createApplicationFolder()).rejects.toThrow(/^Failed to create application folder: API call failed: 403/);
    expect(folders()).toHaveLength(1);
  });

  it('a dropped connection is a network failure, retried', async () => {
    const id = await drive.createApplicationFolder();
    cloud.inject({ method: 'GET', path: /\/drive\/v3\/files$/, drop: true, times: 1 });
    const { CloudErrorHandler } = await import('./errors');
    const error = await drive.listFiles(id).catch((e) => CloudErrorHandler.enhanceError(e, { operation: 'syncNote' }));
    expect(error).toMatchObject({ code: 'NETWORK_ERROR', isRetryable: true });
    expect((error as Error).message).toMatch(/^Failed to list files: the network request failed: /);
    cloud.inject({ method: 'GET', path: /\/drive\/v3\/files$/, drop: true, times: 1 });
    const files = await CloudErrorHandler.withRetry(() => drive.listFiles(id), { operation: 'syncNote' }, { baseDelay: 1, maxDelay: 1 });
    expect(Array.isArray(files)).toBe(true);
  });

  it('revokes with the token in the request body and forgets stored credentials', async () => {
    const fallback = new mod.DesktopGoogleDriveProvider();
    const pair = cloud.issueTokens('google');
    const { cloudCredentialManager } = await import('../auth/credentials');
    await cloudCredentialManager.whenReady();
    await cloudCredentialManager.saveCredentials({
      provider: 'googledrive',
      accessToken: pair.access,
      expiresAt: new Date(Date.now() + 60_000),
    });
    expect(await fallback.isAuthenticated()).toBe(true);
    await fallback.disconnect();
    const revoke = cloud.requestsTo('/google-oauth2/revoke').at(-1)!;
    expect(revoke.query).toEqual({});
    expect(revoke.body.toString()).toBe(`token=${pair.access}`);
    expect(cloud.isRevoked(pair.access)).toBe(true);
    expect(await fallback.isAuthenticated()).toBe(false);
  });

  it('the desktop fallback never opens a consent page and fails with its text', async () => {
    vi.useFakeTimers();
    try {
      const fallback = new mod.DesktopGoogleDriveProvider();
      const opened = shell.opened.length;
      const pending = fallback.authenticate();
      await vi.advanceTimersByTimeAsync(1000);
      const result = await pending;
      expect(result.success).toBe(false);
      expect(result.error).toMatch(/^Google Drive OAuth is not yet fully supported in the desktop version\./);
      expect(shell.opened.length).toBe(opened);
    } finally {
      vi.useRealTimers();
    }
  });
});
