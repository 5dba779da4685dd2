// Box's client identifier and secret, authorised origins, redirect page and scope.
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

const SCOPES = ['root_readwrite'];

export const BOX_CONFIG: SecretProviderRecord = secretProviderRecord('BOX', {
  callbackPage: 'box-oauth-callback.html',
  scopes: SCOPES,
  devOrigins: [...DEV_ORIGINS, 'http://localhost:5000', ...SHELL_ORIGINS, HOSTED_ORIGIN],
  prodOrigins: [PUBLIC_ORIGIN, publicWwwOrigin(), HOSTED_ORIGIN],
});

const checks = secretProviderChecks(BOX_CONFIG, {
  needsSecret: true,
  secretIssue: () => 'OAuth Client Secret not configured',
  firstSentence: 'Box integration requires configuration to function.',
  document: 'BOX_SETUP.md',
});

export const getBoxConfigStatus = checks.status;
export const isBoxConfigured = checks.configured;
export const getBoxConfigMessage = checks.message;
