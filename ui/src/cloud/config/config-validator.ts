// A fuller check of the Google Drive configuration, with suggestions for the developer.
import { GOOGLE_CLIENT_ID_SUFFIX, GOOGLE_CONFIG, getGoogleDriveConfigStatus, getGoogleDriveDebugInfo, type GoogleDebugInfo } from './google-credentials';
import { isConfiguredValue, originAuthorized, pageOrigin } from './shared';

export interface ConfigValidationResult {
  isValid: boolean;
  errors: string[];
  warnings: string[];
  suggestions: string[];
  debugInfo?: GoogleDebugInfo;
}

export function validateGoogleDriveConfig(includeDebug = false): ConfigValidationResult {
  const status = getGoogleDriveConfigStatus();
  const errors: string[] = [];
  const warnings: string[] = [];
  const suggestions: string[] = [];
  const origin = pageOrigin();

  if (!status.clientIdConfigured) {
    errors.push('Google OAuth Client ID is not configured');
    suggestions.push('Set APP_GOOGLE_CLIENT_ID in your .env.local file');
  }
  if (!status.apiKeyConfigured) {
    errors.push('Google API Key is not configured');
    suggestions.push('Set APP_GOOGLE_API_KEY in your .env.local file');
  }
  if (isConfiguredValue(GOOGLE_CONFIG.CLIENT_ID) && !GOOGLE_CONFIG.CLIENT_ID.endsWith(GOOGLE_CLIENT_ID_SUFFIX)) {
    errors.push(`Google OAuth Client ID format is invalid: it should end with ${GOOGLE_CLIENT_ID_SUFFIX}`);
  }
  if (status.environment === 'development' && origin && !origin.includes('localhost') && !origin.includes('127.0.0.1')) {
    warnings.push(`Development environment detected but not running on localhost: ${origin}`);
  }
  if (origin && !originAuthorized(origin, GOOGLE_CONFIG.AUTHORIZED_DOMAINS)) {
    errors.push(`Current domain ${origin} not in authorized domains`);
    suggestions.push('Add current domain to Google Cloud Console OAuth settings');
  }
  if (GOOGLE_CONFIG.CLIENT_ID.includes('your-')) {
    suggestions.push('Replace placeholder values in configuration with actual Google Cloud Console credentials');
  }
  if (GOOGLE_CONFIG.API_KEY.includes('your-')) {
    suggestions.push('Replace placeholder API key with actual Google Cloud Console API key');
  }
  if (status.environment === 'development' && !status.configured) {
    suggestions.push('Follow the setup guide in GOOGLE_DRIVE_SETUP.md for development configuration');
  }
  const result: ConfigValidationResult = { isValid: status.configured && errors.length === 0, errors, warnings, suggestions };
  if (includeDebug) result.debugInfo = getGoogleDriveDebugInfo();
  return result;
}
