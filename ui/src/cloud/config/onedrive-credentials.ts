// OneDrive's application (client) identifier and secret, authorised origins, redirect page and scopes.
import {
  DEV_ORIGINS,
  PUBLIC_ORIGIN,
  SHELL_ORIGINS,
  pageOrigin,
  publicWwwOrigin,
  secretProviderChecks,
  secretProviderRecord,
  type SecretProviderRecord,
} from './shared';
import { createLogger } from '../../platform';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

const SCOPES = ['Files.ReadWrite.AppFolder', 'offline_access'];

export const ONEDRIVE_CONFIG: SecretProviderRecord = secretProviderRecord('ONEDRIVE', {
  callbackPage: 'onedrive-oauth-callback.html',
  scopes: SCOPES,
  devOrigins: [...DEV_ORIGINS, ...SHELL_ORIGINS],
  prodOrigins: [PUBLIC_ORIGIN, publicWwwOrigin()],
});

consoleLine.info(
  '[OneDrive Config] Computed REDIRECT_URI:',
  ONEDRIVE_CONFIG.REDIRECT_URI,
  '| window.location.origin:',
  pageOrigin() ?? 'N/A',
);

const checks = secretProviderChecks(ONEDRIVE_CONFIG, {
  needsSecret: false,
  secretIssue: (env) => (env === 'production' ? 'OAuth Client Secret not configured (required for web production)' : undefined),
  firstSentence: 'OneDrive integration requires configuration to function.',
  document: 'ONEDRIVE_SETUP.md',
});

export const getOneDriveConfigStatus = checks.status;
export const isOneDriveConfigured = checks.configured;
export const getOneDriveConfigMessage = checks.message;
