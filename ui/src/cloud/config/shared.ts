// What the four provider configuration modules share: the build record, the environment choice,
// the configured test, the page-origin checks and the "not configured" message.
import { SHELL_HOST, SHELL_SCHEME } from '../../platform';
import { CLOUD_SETTINGS, type CloudSettingName } from '../auth/settings';

export type ConfigEnvironment = 'development' | 'production';

/** The client identifier a build without settings carries; it never counts as configured. */
export const PLACEHOLDER_CLIENT_ID = 'zmsm-jgcqtwgexkh-ixfhpy-cj';
export const DEV_SERVER_ORIGIN = 'http://localhost:3024';

export function setting(name: CloudSettingName): string | undefined {
  return typeof window === 'undefined' ? undefined : CLOUD_SETTINGS[name];
}

export function pageOrigin(): string | undefined {
  return typeof window === 'undefined' ? undefined : window.location.origin;
}

/** The desktop shell's own origins: its host over http and https, and its scheme. */
export const SHELL_ORIGINS = [
  `http://${SHELL_SCHEME}.${SHELL_HOST}`,
  `https://${SHELL_SCHEME}.${SHELL_HOST}`,
  `${SHELL_SCHEME}://${SHELL_HOST}`,
];

export const DEV_ORIGINS = [
  'http://localhost:3024',
  'https://localhost:3024',
  'http://127.0.0.1:3024',
  'https://127.0.0.1:3024',
];

// The product's public and hosted web origins are deployment settings; unset ones are left out.
export const PUBLIC_ORIGIN = setting('APP_WEB_ORIGIN');
export const HOSTED_ORIGIN = setting('APP_HOSTED_WEB_ORIGIN');

export function publicWwwOrigin(): string | undefined {
  if (!PUBLIC_ORIGIN) return undefined;
  try {
    const url = new URL(PUBLIC_ORIGIN);
    return `${url.protocol}//www.${url.host}`;
  } catch {
    return undefined;
  }
}

export const present = (values: Array<string | undefined>): string[] => values.filter((v): v is string => !!v);

export function chooseEnvironment(): ConfigEnvironment {
  const chosen = setting('APP_ENVIRONMENT');
  if (chosen === 'development' || chosen === 'production') return chosen;
  const origin = pageOrigin();
  if (origin && origin.includes(SHELL_SCHEME)) return 'development';
  return typeof window !== 'undefined' || (globalThis as { process?: unknown }).process ? 'production' : 'development';
}

/**
 * A value counts as configured when it is present, holds no "your-", is longer than 10
 * characters, and is not the placeholder a build without settings carries.
 */
export function isConfiguredValue(value: string | undefined): boolean {
  return !!value && !value.includes('your-') && value.length > 10 && !value.startsWith(PLACEHOLDER_CLIENT_ID);
}

/** Whether the page's origin equals or begins with one of the authorised origins. */
export function originAuthorized(origin: string, domains: string[]): boolean {
  return domains.some((d) => origin === d || origin.startsWith(d));
}

export function redirectBase(): string {
  return pageOrigin() ?? DEV_SERVER_ORIGIN;
}

export function originIssue(domains: string[]): string[] {
  const origin = pageOrigin();
  return origin && !originAuthorized(origin, domains) ? [`Current domain ${origin} not in authorized domains`] : [];
}

export function notConfiguredMessage(
  configured: boolean,
  environment: ConfigEnvironment,
  firstSentence: string,
  document: string,
  issues: string[],
): string {
  if (configured) return '';
  const rest =
    environment === 'development'
      ? `Please follow the setup instructions in ${document} to configure your development environment. Issues: ${issues.join(', ')}`
      : 'This feature will be available once the application is properly configured by the maintainers.';
  return `${firstSentence} ${rest}`;
}

export interface ProviderConfigStatus {
  configured: boolean;
  environment: ConfigEnvironment;
  clientIdConfigured: boolean;
  clientSecretConfigured: boolean;
  issues: string[];
}

export interface SecretProviderRecord {
  CLIENT_ID: string;
  CLIENT_SECRET: string;
  AUTHORIZED_DOMAINS: string[];
  REDIRECT_URI: string;
  SCOPES: string[];
}

/**
 * The record of a provider with a client secret: its `APP_<NAME>_CLIENT_ID` and `_CLIENT_SECRET` settings
 * (`_PROD` ones in production), the origins it authorises there and its redirect page.
 */
export function secretProviderRecord(
  name: 'BOX' | 'DROPBOX' | 'ONEDRIVE',
  options: { callbackPage: string; scopes: string[]; devOrigins: Array<string | undefined>; prodOrigins: Array<string | undefined> },
): SecretProviderRecord {
  return chooseEnvironment() === 'development'
    ? {
        CLIENT_ID: setting(`APP_${name}_CLIENT_ID`) ?? PLACEHOLDER_CLIENT_ID,
        CLIENT_SECRET: setting(`APP_${name}_CLIENT_SECRET`) ?? 'your-development-client-secret',
        AUTHORIZED_DOMAINS: present(options.devOrigins),
        REDIRECT_URI: `${redirectBase()}/${options.callbackPage}`,
        SCOPES: options.scopes,
      }
    : {
        CLIENT_ID: setting(`APP_${name}_CLIENT_ID_PROD`) ?? 'your-production-client-id',
        CLIENT_SECRET: setting(`APP_${name}_CLIENT_SECRET_PROD`) ?? 'your-production-client-secret',
        AUTHORIZED_DOMAINS: present(options.prodOrigins),
        REDIRECT_URI: `${PUBLIC_ORIGIN ?? ''}/${options.callbackPage}`,
        SCOPES: options.scopes,
      };
}

/** Status of a provider whose configured test needs the client id and, when asked, the secret. */
export function secretProviderStatus(
  record: SecretProviderRecord,
  needsSecret: boolean,
  secretIssue: (env: ConfigEnvironment) => string | undefined,
): ProviderConfigStatus {
  const environment = chooseEnvironment();
  const clientIdConfigured = isConfiguredValue(record.CLIENT_ID);
  const clientSecretConfigured = isConfiguredValue(record.CLIENT_SECRET);
  const issues: string[] = [];
  if (!clientIdConfigured) issues.push('OAuth Client ID not configured');
  if (!clientSecretConfigured) {
    const issue = secretIssue(environment);
    if (issue) issues.push(issue);
  }
  issues.push(...originIssue(record.AUTHORIZED_DOMAINS));
  return {
    configured: clientIdConfigured && (!needsSecret || clientSecretConfigured),
    environment,
    clientIdConfigured,
    clientSecretConfigured,
    issues,
  };
}

/** The configured test, status and message of a provider whose record has a client secret. */
export function secretProviderChecks(
  record: SecretProviderRecord,
  options: { needsSecret: boolean; secretIssue: (env: ConfigEnvironment) => string | undefined; firstSentence: string; document: string },
) {
  const status = () => secretProviderStatus(record, options.needsSecret, options.secretIssue);
  return {
    status,
    configured: () => status().configured,
    message: () => {
      const s = status();
      return notConfiguredMessage(s.configured, s.environment, options.firstSentence, options.document, s.issues);
    },
  };
}
