// Dropbox's app key and secret, authorised origins, redirect page and scopes.
import {
  DEV_ORIGINS,
  HOSTED_ORIGIN,
  PLACEHOLDER_CLIENT_ID,
  PUBLIC_ORIGIN,
  SHELL_ORIGINS,
  chooseEnvironment,
  notConfiguredMessage,
  present,
  publicWwwOrigin,
  redirectBase,
  secretProviderStatus,
  setting,
  type SecretProviderRecord,
} from './shared';

const SCOPES = ['files.content.write', 'files.content.read'];

export const DROPBOX_CONFIG: SecretProviderRecord =
  chooseEnvironment() === 'development'
    ? {
        CLIENT_ID: setting('APP_DROPBOX_CLIENT_ID') ?? PLACEHOLDER_CLIENT_ID,
        CLIENT_SECRET: setting('APP_DROPBOX_CLIENT_SECRET') ?? 'your-development-client-secret',
        AUTHORIZED_DOMAINS: present([...DEV_ORIGINS, ...SHELL_ORIGINS, HOSTED_ORIGIN]),
        REDIRECT_URI: `${redirectBase()}/dropbox-oauth-callback.html`,
        SCOPES,
      }
    : {
        CLIENT_ID: setting('APP_DROPBOX_CLIENT_ID_PROD') ?? 'your-production-client-id',
        CLIENT_SECRET: setting('APP_DROPBOX_CLIENT_SECRET_PROD') ?? 'your-production-client-secret',
        AUTHORIZED_DOMAINS: present([PUBLIC_ORIGIN, publicWwwOrigin(), HOSTED_ORIGIN]),
        REDIRECT_URI: `${PUBLIC_ORIGIN ?? ''}/dropbox-oauth-callback.html`,
        SCOPES,
      };

export function getDropboxConfigStatus() {
  return secretProviderStatus(DROPBOX_CONFIG, true, () => 'OAuth Client Secret not configured');
}

export function isDropboxConfigured(): boolean {
  return getDropboxConfigStatus().configured;
}

export function getDropboxConfigMessage(): string {
  const s = getDropboxConfigStatus();
  return notConfiguredMessage(
    s.configured,
    s.environment,
    'Dropbox integration requires configuration to function.',
    'DROPBOX_SETUP.md',
    s.issues,
  );
}
