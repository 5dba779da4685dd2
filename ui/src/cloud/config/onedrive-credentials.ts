// OneDrive's application (client) identifier and secret, authorised origins, redirect page and scopes.
import {
  DEV_ORIGINS,
  PLACEHOLDER_CLIENT_ID,
  PUBLIC_ORIGIN,
  SHELL_ORIGINS,
  chooseEnvironment,
  pageOrigin,
  present,
  publicWwwOrigin,
  redirectBase,
  secretProviderChecks,
  setting,
  type SecretProviderRecord,
} from './shared';
import { createLogger } from '../../platform';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

const SCOPES = ['Files.ReadWrite.AppFolder', 'offline_access'];

export const ONEDRIVE_CONFIG: SecretProviderRecord =
  chooseEnvironment() === 'development'
    ? {
        CLIENT_ID: setting('APP_ONEDRIVE_CLIENT_ID') ?? PLACEHOLDER_CLIENT_ID,
        CLIENT_SECRET: setting('APP_ONEDRIVE_CLIENT_SECRET') ?? 'your-development-client-secret',
        AUTHORIZED_DOMAINS: present([...DEV_ORIGINS, ...SHELL_ORIGINS]),
        REDIRECT_URI: `${redirectBase()}/onedrive-oauth-callback.html`,
        SCOPES,
      }
    : {
        CLIENT_ID: setting('APP_ONEDRIVE_CLIENT_ID_PROD') ?? 'your-production-client-id',
        CLIENT_SECRET: setting('APP_ONEDRIVE_CLIENT_SECRET_PROD') ?? 'your-production-client-secret',
        AUTHORIZED_DOMAINS: present([PUBLIC_ORIGIN, publicWwwOrigin()]),
        REDIRECT_URI: `${PUBLIC_ORIGIN ?? ''}/onedrive-oauth-callback.html`,
        SCOPES,
      };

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
