// Box's client identifier and secret, authorised origins, redirect page and scope.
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

const SCOPES = ['root_readwrite'];

export const BOX_CONFIG: SecretProviderRecord =
  chooseEnvironment() === 'development'
    ? {
        CLIENT_ID: setting('APP_BOX_CLIENT_ID') ?? PLACEHOLDER_CLIENT_ID,
        CLIENT_SECRET: setting('APP_BOX_CLIENT_SECRET') ?? 'your-development-client-secret',
        AUTHORIZED_DOMAINS: present([...DEV_ORIGINS, 'http://localhost:5000', ...SHELL_ORIGINS, HOSTED_ORIGIN]),
        REDIRECT_URI: `${redirectBase()}/box-oauth-callback.html`,
        SCOPES,
      }
    : {
        CLIENT_ID: setting('APP_BOX_CLIENT_ID_PROD') ?? 'your-production-client-id',
        CLIENT_SECRET: setting('APP_BOX_CLIENT_SECRET_PROD') ?? 'your-production-client-secret',
        AUTHORIZED_DOMAINS: present([PUBLIC_ORIGIN, publicWwwOrigin(), HOSTED_ORIGIN]),
        REDIRECT_URI: `${PUBLIC_ORIGIN ?? ''}/box-oauth-callback.html`,
        SCOPES,
      };

const checks = secretProviderChecks(BOX_CONFIG, {
  needsSecret: true,
  secretIssue: () => 'OAuth Client Secret not configured',
  firstSentence: 'Box integration requires configuration to function.',
  document: 'BOX_SETUP.md',
});

export const getBoxConfigStatus = checks.status;
export const isBoxConfigured = checks.configured;
export const getBoxConfigMessage = checks.message;
