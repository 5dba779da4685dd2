// Google Drive's client identifier, API key, authorised origins and scope, from the build record.
import { GOOGLE_DRIVE_FILE_SCOPE } from '../auth/config';
import {
  DEV_ORIGINS,
  HOSTED_ORIGIN,
  PLACEHOLDER_CLIENT_ID,
  PUBLIC_ORIGIN,
  SHELL_ORIGINS,
  chooseEnvironment,
  isConfiguredValue,
  notConfiguredMessage,
  originIssue,
  pageOrigin,
  originAuthorized,
  present,
  publicWwwOrigin,
  setting,
  type ConfigEnvironment,
} from './shared';
import { createLogger, isDesktopApp } from '../../platform';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

/** The form Google publishes for its OAuth client identifiers. */
export const GOOGLE_CLIENT_ID_SUFFIX = '.apps.googleusercontent.com';

export interface GoogleConfigRecord {
  CLIENT_ID: string;
  CLIENT_SECRET?: string;
  API_KEY: string;
  AUTHORIZED_DOMAINS: string[];
  REDIRECT_URI: string;
  SCOPES: string[];
  DISCOVERY_DOC: string;
}

function developmentClientId(): string {
  const desktopId = setting('APP_GOOGLE_CLIENT_APP');
  if (isDesktopApp() && desktopId && !desktopId.includes('your-')) {
    consoleLine.info('[GoogleCredentials] Using APP_GOOGLE_CLIENT_APP for Desktop environment');
    return desktopId;
  }
  return setting('APP_GOOGLE_CLIENT_ID') ?? `${PLACEHOLDER_CLIENT_ID}${GOOGLE_CLIENT_ID_SUFFIX}`;
}

function developmentSecret(): string | undefined {
  const secret = setting('APP_GOOGLE_CLIENT_SECRET');
  return secret && !secret.includes('your-') ? secret : undefined;
}

const SCOPES = [GOOGLE_DRIVE_FILE_SCOPE];
const DISCOVERY_DOC = 'https://www.googleapis.com/discovery/v1/apis/drive/v3/rest';

function buildRecord(environment: ConfigEnvironment): GoogleConfigRecord {
  if (environment === 'development') {
    return {
      CLIENT_ID: developmentClientId(),
      CLIENT_SECRET: developmentSecret(),
      API_KEY: setting('APP_GOOGLE_API_KEY') ?? 'your-development-api-key',
      AUTHORIZED_DOMAINS: present([...DEV_ORIGINS, ...SHELL_ORIGINS, HOSTED_ORIGIN]),
      REDIRECT_URI: pageOrigin() ?? 'http://localhost:3024',
      SCOPES,
      DISCOVERY_DOC,
    };
  }
  return {
    CLIENT_ID: setting('APP_GOOGLE_CLIENT_ID_PROD') ?? `your-production-client-id${GOOGLE_CLIENT_ID_SUFFIX}`,
    API_KEY: setting('APP_GOOGLE_API_KEY_PROD') ?? 'your-production-api-key',
    AUTHORIZED_DOMAINS: present([PUBLIC_ORIGIN, publicWwwOrigin(), HOSTED_ORIGIN]),
    REDIRECT_URI: PUBLIC_ORIGIN ?? '',
    SCOPES,
    DISCOVERY_DOC,
  };
}

export const GOOGLE_CONFIG: GoogleConfigRecord = buildRecord(chooseEnvironment());

export interface GoogleConfigStatus {
  configured: boolean;
  environment: ConfigEnvironment;
  clientIdConfigured: boolean;
  apiKeyConfigured: boolean;
  issues: string[];
}

export function isGoogleDriveConfigured(): boolean {
  return isConfiguredValue(GOOGLE_CONFIG.CLIENT_ID) && isConfiguredValue(GOOGLE_CONFIG.API_KEY);
}

export function getGoogleDriveConfigStatus(): GoogleConfigStatus {
  const clientIdConfigured = isConfiguredValue(GOOGLE_CONFIG.CLIENT_ID);
  const apiKeyConfigured = isConfiguredValue(GOOGLE_CONFIG.API_KEY);
  const issues: string[] = [];
  if (!clientIdConfigured) issues.push('OAuth Client ID not configured');
  if (!apiKeyConfigured) issues.push('API Key not configured');
  issues.push(...originIssue(GOOGLE_CONFIG.AUTHORIZED_DOMAINS));
  return {
    configured: clientIdConfigured && apiKeyConfigured,
    environment: chooseEnvironment(),
    clientIdConfigured,
    apiKeyConfigured,
    issues,
  };
}

export function getGoogleDriveConfigMessage(): string {
  const status = getGoogleDriveConfigStatus();
  return notConfiguredMessage(
    status.configured,
    status.environment,
    'Google Drive integration requires configuration to function.',
    'GOOGLE_DRIVE_SETUP.md',
    status.issues,
  );
}

export function logGoogleDriveConfigStatus(): void {
  const status = getGoogleDriveConfigStatus();
  if (status.configured) consoleLine.info(`Google Drive integration configured for ${status.environment} environment`);
  else consoleLine.warn('Google Drive integration not configured:', status.issues);
  const origin = pageOrigin();
  if (origin && !originAuthorized(origin, GOOGLE_CONFIG.AUTHORIZED_DOMAINS)) {
    consoleLine.warn(`Current domain ${origin} not in authorized domains. OAuth may fail.`);
  }
}

export interface GoogleDebugInfo extends GoogleConfigStatus {
  authorizedDomains: string[];
  scopes: string[];
  clientIdPrefix: string;
  apiKeyPrefix: string;
}

export function getGoogleDriveDebugInfo(): GoogleDebugInfo {
  return {
    ...getGoogleDriveConfigStatus(),
    authorizedDomains: GOOGLE_CONFIG.AUTHORIZED_DOMAINS,
    scopes: GOOGLE_CONFIG.SCOPES,
    clientIdPrefix: `${GOOGLE_CONFIG.CLIENT_ID.substring(0, 10)}...`,
    apiKeyPrefix: `${GOOGLE_CONFIG.API_KEY.substring(0, 10)}...`,
  };
}
