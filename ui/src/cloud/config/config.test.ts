import { afterEach, describe, expect, it, vi } from 'vitest';

const GOOGLE_ID = '123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com';

async function load(env: Record<string, string>) {
  vi.resetModules();
  for (const [k, v] of Object.entries(env)) vi.stubEnv(k, v);
  vi.spyOn(console, 'info').mockImplementation(() => {});
  return {
    google: await import('./google-credentials'),
    dropbox: await import('./dropbox-credentials'),
    box: await import('./box-credentials'),
    onedrive: await import('./onedrive-credentials'),
    validator: await import('./config-validator'),
    shared: await import('./shared'),
  };
}

describe('provider configuration', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
  });

  it.each([
    ['', false],
    ['your-client-id-here', false],
    ['1234567890', false],
    ['12345678901', true],
    ['zmsm-jgcqtwgexkh-ixfhpy-cj', false],
    ['zmsm-jgcqtwgexkh-ixfhpy-cj.apps.googleusercontent.com', false],
  ])('value %j counts as configured: %s', async (value, configured) => {
    const { shared } = await load({});
    expect(shared.isConfiguredValue(value || undefined)).toBe(configured);
  });

  it('a development build without settings is unconfigured everywhere and says so', async () => {
    const m = await load({ APP_ENVIRONMENT: 'development' });
    expect(m.google.isGoogleDriveConfigured()).toBe(false);
    expect(m.dropbox.isDropboxConfigured()).toBe(false);
    expect(m.box.isBoxConfigured()).toBe(false);
    expect(m.onedrive.isOneDriveConfigured()).toBe(false);
    expect(m.dropbox.getDropboxConfigMessage()).toBe(
      'Dropbox integration requires configuration to function. Please follow the setup instructions in DROPBOX_SETUP.md to configure your development environment. Issues: OAuth Client ID not configured, OAuth Client Secret not configured, Current domain http://localhost:3000 not in authorized domains',
    );
    expect(m.google.getGoogleDriveConfigStatus().issues.slice(0, 2)).toEqual(['OAuth Client ID not configured', 'API Key not configured']);
    expect(m.validator.validateGoogleDriveConfig().errors).toContain('Google OAuth Client ID is not configured');
  });

  it.each([
    [{}, 'production'],
    [{ APP_ENVIRONMENT: 'development' }, 'development'],
    [{ APP_ENVIRONMENT: 'production' }, 'production'],
    [{ APP_ENVIRONMENT: 'staging' }, 'production'],
  ])('environment with settings %j in a page is %s', async (env, expected) => {
    const m = await load(env);
    expect(m.shared.chooseEnvironment()).toBe(expected);
    expect(m.google.getGoogleDriveConfigStatus().environment).toBe(expected);
  });

  it('a build without the environment setting uses the production words in a page', async () => {
    const m = await load({});
    expect(m.box.getBoxConfigMessage()).toMatch(/properly configured by the maintainers\.$/);
  });

  it('placeholders from .env.example stay unconfigured; real-looking values are configured', async () => {
    const placeholders = await load({
      APP_DROPBOX_CLIENT_ID: 'your-dropbox-app-key',
      APP_DROPBOX_CLIENT_SECRET: 'your-dropbox-app-secret',
    });
    expect(placeholders.dropbox.isDropboxConfigured()).toBe(false);

    const m = await load({
      APP_ENVIRONMENT: 'development',
      APP_GOOGLE_CLIENT_ID: GOOGLE_ID,
      APP_GOOGLE_API_KEY: 'AIzaSyA-0123456789abcdefghijklmnopqrstu',
      APP_DROPBOX_CLIENT_ID: 'abcdefgh1234567',
      APP_DROPBOX_CLIENT_SECRET: 'zyxwvuts7654321',
      APP_BOX_CLIENT_ID: 'a'.repeat(32),
      APP_ONEDRIVE_CLIENT_ID: '01234567-89ab-cdef-0123-456789abcdef',
    });
    expect(m.google.isGoogleDriveConfigured()).toBe(true);
    expect(m.google.getGoogleDriveConfigMessage()).toBe('');
    expect(m.dropbox.isDropboxConfigured()).toBe(true);
    expect(m.box.isBoxConfigured()).toBe(false); // Box needs its secret too
    // jsdom's page origin (localhost:3000) is not an authorised one: listed, but not counted.
    expect(m.box.getBoxConfigStatus().issues).toEqual([
      'OAuth Client Secret not configured',
      'Current domain http://localhost:3000 not in authorized domains',
    ]);
    expect(m.onedrive.isOneDriveConfigured()).toBe(true); // OneDrive counts without a secret
    expect(m.dropbox.DROPBOX_CONFIG.REDIRECT_URI).toBe(`${window.location.origin}/dropbox-oauth-callback.html`);
    expect(m.validator.validateGoogleDriveConfig().errors).toEqual(['Current domain http://localhost:3000 not in authorized domains']);
  });

  it('a production build without its secret names it among OneDrive issues', async () => {
    const m = await load({ APP_ENVIRONMENT: 'production', APP_ONEDRIVE_CLIENT_ID_PROD: '01234567-89ab-cdef-0123-456789abcdef' });
    const status = m.onedrive.getOneDriveConfigStatus();
    expect(status.configured).toBe(true);
    expect(status.issues).toContain('OAuth Client Secret not configured (required for web production)');
    expect(m.google.getGoogleDriveConfigMessage()).toBe(
      'Google Drive integration requires configuration to function. This feature will be available once the application is properly configured by the maintainers.',
    );
  });
});
