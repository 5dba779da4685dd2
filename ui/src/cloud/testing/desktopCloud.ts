// Test set-up shared by the desktop storage providers: the cloud stand-in on 127.0.0.1 with every
// role's address and client id in the build settings, the native side faked at the bridge object,
// fresh modules, and tokens seeded in the shared engine's store (the sign-in road has tests of
// its own). Unit tests only.
import { vi } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../../../tests/standins/cloud.mjs';
import { installFakeShell, type FakeShell } from './fakeShell';
import type { StandinFault } from '../../../../tests/standins/cloud.mjs';

export interface DesktopCloud {
  cloud: CloudStandin;
  shell: FakeShell;
  /** Signs the engine in to a provider with fresh stand-in tokens. */
  seedTokens(provider: 'google' | 'dropbox' | 'box' | 'onedrive'): Promise<{ access: string; refresh: string }>;
  stop(): Promise<void>;
}

export async function startDesktopCloud(options: { limits?: Partial<CloudStandin['limits']> } = {}): Promise<DesktopCloud> {
  const cloud = await startCloudStandin({ limits: options.limits });
  for (const [k, v] of Object.entries(cloud.env)) vi.stubEnv(k, v);
  // The shell's own origin chooses the development settings; this test page's origin does not.
  vi.stubEnv('APP_ENVIRONMENT', 'development');
  vi.stubEnv('APP_DROPBOX_CLIENT_ID', cloud.clients.dropbox.clientId);
  vi.stubEnv('APP_DROPBOX_CLIENT_SECRET', cloud.clients.dropbox.clientSecret!);
  vi.stubEnv('APP_BOX_CLIENT_ID', cloud.clients.box.clientId);
  vi.stubEnv('APP_BOX_CLIENT_SECRET', cloud.clients.box.clientSecret!);
  vi.stubEnv('APP_ONEDRIVE_CLIENT_ID', cloud.clients.onedrive.clientId);
  const shell = installFakeShell();
  vi.resetModules();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  const { getSharedOAuthManager } = await import('../auth/desktop');
  return {
    cloud,
    shell,
    async seedTokens(provider) {
      const pair = cloud.issueTokens(provider);
      await getSharedOAuthManager().tokenStorage.storeTokens(provider, {
        accessToken: pair.access,
        refreshToken: pair.refresh,
        expiresAt: new Date(Date.now() + 3_600_000),
        tokenType: 'Bearer',
      });
      return pair;
    },
    async stop() {
      shell.uninstall();
      vi.unstubAllEnvs();
      vi.restoreAllMocks();
      await cloud.stop();
    },
  };
}

/** A conformance fault as a stand-in fault on the matching request. */
export function faultFor(
  cloud: CloudStandin,
  paths: Record<'download' | 'upload' | 'list', [string, RegExp]>,
): (f: { status: number; operation: 'download' | 'upload' | 'list'; times?: number }) => void {
  return ({ status, operation, times }) => {
    const [method, path] = paths[operation];
    const fault: StandinFault = { method, path, status, times: times ?? 1 };
    cloud.inject(fault);
  };
}
