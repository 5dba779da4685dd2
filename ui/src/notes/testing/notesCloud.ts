// Test set-up shared by the notes tests: the cloud stand-in with the desktop engine (native side
// faked), signed-in providers (stand-in tokens; their own sign-in has tests of its own), the
// connectivity monitor and a cloud manager over those providers with Google Drive connected.
import { vi } from 'vitest';
import type { CloudProviderClassName, CloudStorageProvider } from '../../cloud';
import { startDesktopCloud, type DesktopCloud } from '../../cloud/testing/desktopCloud';
import type { CloudManager } from '../cloudManager';
import type { OfflineManager } from '../offlineManager';

export interface NotesCloud {
  env: DesktopCloud;
  manager: CloudManager;
  monitor: OfflineManager;
  providers: CloudStorageProvider[];
  /** The Drive folder of the notes. */
  folder: string;
  stop(): Promise<void>;
}

const TOKENS: Partial<Record<CloudProviderClassName, 'google' | 'dropbox' | 'box' | 'onedrive'>> = {
  OAuthGoogleDriveProvider: 'google',
  OAuthDropboxProvider: 'dropbox',
  OAuthBoxProvider: 'box',
  OAuthOneDriveProvider: 'onedrive',
};

export async function startNotesCloud(options: {
  providers: CloudProviderClassName[];
  limits?: { dropbox?: number; box?: number; graph?: number };
  /** Short retry waits (the default waits are the real ones). */
  quickRetries?: boolean;
  /** Runs once the faked shell is in place, before any provider is made. */
  afterShell?: () => void;
}): Promise<NotesCloud> {
  vi.stubEnv('APP_GOOGLE_CLIENT_APP', 'google-client-0123456789.apps.googleusercontent.com');
  const env = await startDesktopCloud({ limits: options.limits });
  vi.stubEnv('APP_GOOGLE_API_KEY', 'AIzaSyStandinKey-0123456789abcdefghijk');
  vi.stubEnv('APP_HOSTED_WEB_ORIGIN', window.location.origin);
  options.afterShell?.();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  localStorage.clear();
  const { loadCloudProvider } = await import('../../cloud');
  const { CloudManager } = await import('../cloudManager');
  const { OfflineManager } = await import('../offlineManager');
  const providers: CloudStorageProvider[] = [];
  for (const name of options.providers) {
    const provider = new (await loadCloudProvider(name))();
    const tokens = TOKENS[name];
    if (tokens) {
      vi.spyOn(provider, 'authenticate').mockResolvedValue({ success: true });
      await env.seedTokens(tokens);
    }
    providers.push(provider);
  }
  if (options.quickRetries) {
    // The jitter of a retry stays below a millisecond, still a distinct random fraction each time.
    let r = 0;
    vi.spyOn(Math, 'random').mockImplementation(() => (r = (r + 0.000137) % 0.001));
  }
  const monitor = new OfflineManager();
  const manager = new CloudManager({
    offline: monitor,
    retry: options.quickRetries ? { baseDelay: 1, maxDelay: 2 } : undefined,
    loadProviders: async (register) => providers.forEach(register),
  });
  if (!(await manager.connectProvider('googledrive'))) throw new Error('Google Drive did not connect to its stand-in');
  const folder = (await manager.getProviderMetadata('googledrive'))!.applicationFolderId!;
  return {
    env,
    manager,
    monitor,
    providers,
    folder,
    async stop() {
      monitor.stop();
      await env.stop();
    },
  };
}
