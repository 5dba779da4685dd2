// Dropbox's app key and secret, authorised origins, redirect page and scopes.
import {
  DEV_ORIGINS,
  HOSTED_ORIGIN,
  PLACEHOLDER_CLIENT_ID,
  PUBLIC_ORIGIN,
  SHELL_ORIGINS,
  chooseEnvironment,
  present,
  publicWwwOrigin,
  redirectBase,
  secretProviderChecks,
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

const checks = secretProviderChecks(DROPBOX_CONFIG, {
  needsSecret: true,
  secretIssue: () => 'OAuth Client Secret not configured',
  firstSentence: 'Dropbox integration requires configuration to function.',
  document: 'DROPBOX_SETUP.md',
});

export const getDropboxConfigStatus = checks.status;
export const isDropboxConfigured = checks.configured;
export const getDropboxConfigMessage = checks.message;
