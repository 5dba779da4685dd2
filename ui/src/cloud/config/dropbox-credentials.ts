// Dropbox's app key and secret, authorised origins, redirect page and scopes.
import {
  DEV_ORIGINS,
  HOSTED_ORIGIN,
  PUBLIC_ORIGIN,
  SHELL_ORIGINS,
  publicWwwOrigin,
  secretProviderChecks,
  secretProviderRecord,
  type SecretProviderRecord,
} from './shared';

const SCOPES = ['files.content.write', 'files.content.read'];

export const DROPBOX_CONFIG: SecretProviderRecord = secretProviderRecord('DROPBOX', {
  callbackPage: 'dropbox-oauth-callback.html',
  scopes: SCOPES,
  devOrigins: [...DEV_ORIGINS, ...SHELL_ORIGINS, HOSTED_ORIGIN],
  prodOrigins: [PUBLIC_ORIGIN, publicWwwOrigin(), HOSTED_ORIGIN],
});

const checks = secretProviderChecks(DROPBOX_CONFIG, {
  needsSecret: true,
  secretIssue: () => 'OAuth Client Secret not configured',
  firstSentence: 'Dropbox integration requires configuration to function.',
  document: 'DROPBOX_SETUP.md',
});

export const getDropboxConfigStatus = checks.status;
export const isDropboxConfigured = checks.configured;
export const getDropboxConfigMessage = checks.message;
