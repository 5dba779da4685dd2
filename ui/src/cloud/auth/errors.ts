// One shape for every failure of a sign-in or a token refresh, and the two wrappers the engine
// limits its steps with: repetition with exponential back-off and a time limit with a clean-up.
import { backoff, createLogger, messageOf, sleep, withRetry, withTimeout } from '../../platform';

// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

export const OAuthErrorType = {
  NETWORK_ERROR: 'network_error',
  TIMEOUT: 'timeout',
  CONNECTION_REFUSED: 'connection_refused',
  DNS_ERROR: 'dns_error',
  INVALID_REQUEST: 'invalid_request',
  INVALID_CLIENT: 'invalid_client',
  INVALID_GRANT: 'invalid_grant',
  UNAUTHORIZED_CLIENT: 'unauthorized_client',
  UNSUPPORTED_GRANT_TYPE: 'unsupported_grant_type',
  INVALID_SCOPE: 'invalid_scope',
  ACCESS_DENIED: 'access_denied',
  USER_CANCELLED: 'user_cancelled',
  USER_DENIED: 'user_denied',
  SERVER_ERROR: 'server_error',
  TEMPORARILY_UNAVAILABLE: 'temporarily_unavailable',
  PROVIDER_NOT_FOUND: 'provider_not_found',
  CALLBACK_FAILED: 'callback_failed',
  TOKEN_STORAGE_ERROR: 'token_storage_error',
  BROWSER_LAUNCH_FAILED: 'browser_launch_failed',
  CSRF_ATTACK: 'csrf_attack',
  STATE_MISMATCH: 'state_mismatch',
  INVALID_CALLBACK: 'invalid_callback',
} as const;
export type OAuthErrorType = (typeof OAuthErrorType)[keyof typeof OAuthErrorType];

export interface OAuthError {
  type: OAuthErrorType | string;
  message: string;
  userMessage: string;
  canRetry: boolean;
  requiresReauth: boolean;
  originalError?: unknown;
  retryAfter?: number;
}

export interface OAuthRetryConfig {
  maxRetries: number;
  baseDelay: number;
  maxDelay: number;
  backoffMultiplier: number;
  retryableErrors: string[];
}

const USER_TEXT: Record<OAuthErrorType, string> = {
  network_error: 'A network error occurred. Please check your internet connection and try again.',
  timeout: 'The request took too long to complete. Please try again.',
  connection_refused: 'Unable to connect to the authentication server. Please try again later.',
  dns_error: 'Unable to connect to the authentication server. Please check your internet connection.',
  invalid_request: 'The authentication request was invalid. Please try again.',
  invalid_client: 'The application is not properly configured for authentication.',
  invalid_grant: 'The authentication code is invalid or expired. Please try again.',
  unauthorized_client: 'This application is not authorized to perform authentication.',
  unsupported_grant_type: 'The authentication method is not supported.',
  invalid_scope: 'The requested permissions are invalid.',
  access_denied: 'Access was denied. Please grant the necessary permissions and try again.',
  user_cancelled: 'Authentication was cancelled. You can try again when ready.',
  user_denied: 'Authentication was denied. Please grant the necessary permissions to continue.',
  server_error: 'The authentication server encountered an error. Please try again later.',
  temporarily_unavailable: 'The authentication service is temporarily unavailable. Please try again later.',
  provider_not_found: 'The authentication provider is not available.',
  callback_failed: 'Authentication callback failed. Please try again.',
  token_storage_error: 'Unable to save authentication information. Please try again.',
  browser_launch_failed:
    'Unable to open your web browser. Please try again or copy the authentication URL manually.',
  csrf_attack: 'A security error occurred. Please try again.',
  state_mismatch: 'A security error occurred. Please try again.',
  invalid_callback: 'Invalid authentication response received. Please try again.',
};

const REAUTH_TYPES = new Set<string>([
  'invalid_grant',
  'unauthorized_client',
  'access_denied',
  'user_denied',
  'csrf_attack',
  'state_mismatch',
]);

// OAuth codes that keep their own type; every other code counts as a server error.
const KEPT_CODES = new Set<string>([
  'invalid_request',
  'invalid_client',
  'invalid_grant',
  'unauthorized_client',
  'unsupported_grant_type',
  'invalid_scope',
  'access_denied',
  'server_error',
  'temporarily_unavailable',
  'user_cancelled',
  'user_denied',
]);

const CANCEL_MARKERS = [
  'user cancelled',
  'user canceled',
  'access_denied',
  'user denied',
  'authorization_declined',
  'user_cancelled_login',
  'popup_closed_by_user',
  'window closed',
];

const hasMessage = (value: unknown) => typeof (value as { message?: unknown } | null)?.message === 'string';

/** True for an `OAuthError` record (told apart by its `type` and `userMessage` members). */
export function isOAuthError(value: unknown): value is OAuthError {
  return (
    !!value &&
    typeof value === 'object' &&
    typeof (value as OAuthError).type === 'string' &&
    typeof (value as OAuthError).userMessage === 'string'
  );
}

export class OAuthErrorHandler {
  static readonly DEFAULT_RETRY_CONFIG: OAuthRetryConfig = {
    maxRetries: 3,
    baseDelay: 1000,
    maxDelay: 30000,
    backoffMultiplier: 2,
    retryableErrors: [
      'network_error',
      'timeout',
      'connection_refused',
      'dns_error',
      'server_error',
      'temporarily_unavailable',
      'user_cancelled',
    ],
  };

  static createError(type: OAuthErrorType | string, message: string, originalError?: unknown, userMessage?: string): OAuthError {
    return {
      type,
      message,
      userMessage: userMessage ?? OAuthErrorHandler.getUserFriendlyMessage(type, message),
      canRetry: OAuthErrorHandler.isRetryableError(type),
      requiresReauth: OAuthErrorHandler.requiresReauthentication(type),
      originalError,
      retryAfter: OAuthErrorHandler.getRetryDelay(type),
    };
  }

  static parseNetworkError(failure: unknown): OAuthError {
    const message = messageOf(failure);
    const m = message.toLowerCase();
    if (m.includes('timeout') || m.includes('etimedout')) {
      return OAuthErrorHandler.createError(
        'timeout',
        'Request timed out',
        failure,
        'The request took too long to complete. Please check your internet connection and try again.',
      );
    }
    if (m.includes('enotfound') || m.includes('dns')) {
      return OAuthErrorHandler.createError(
        'dns_error',
        'DNS resolution failed',
        failure,
        'Unable to connect to the authentication server. Please check your internet connection.',
      );
    }
    if (m.includes('econnrefused') || m.includes('connection refused')) {
      return OAuthErrorHandler.createError(
        'connection_refused',
        'Connection refused',
        failure,
        'The authentication server is currently unavailable. Please try again later.',
      );
    }
    return OAuthErrorHandler.createError(
      'network_error',
      message,
      failure,
      'A network error occurred. Please check your internet connection and try again.',
    );
  }

  static parseOAuthError(code: string | undefined, description?: string): OAuthError {
    const type = OAuthErrorHandler.mapOAuthErrorType(code);
    return OAuthErrorHandler.createError(type, description || code || type);
  }

  static detectUserCancellation(failure: unknown): OAuthError | null {
    const text = messageOf(failure, '').toLowerCase();
    if (!CANCEL_MARKERS.some((marker) => text.includes(marker))) return null;
    return OAuthErrorHandler.createError(
      'user_cancelled',
      'User cancelled authentication',
      typeof failure === 'string' ? undefined : failure,
      'Authentication was cancelled. You can try again when ready.',
    );
  }

  static withRetry<T>(
    operation: () => Promise<T>,
    config: Partial<OAuthRetryConfig> = {},
    onRetry?: (attempt: number, error: OAuthError) => void,
  ): Promise<T> {
    const c = { ...OAuthErrorHandler.DEFAULT_RETRY_CONFIG, ...config };
    return withRetry<T, OAuthError>(operation, {
      retries: c.maxRetries,
      // A thrown error that is not yet an OAuth error is read as a network failure.
      failure: (thrown) => (!isOAuthError(thrown) && hasMessage(thrown) ? OAuthErrorHandler.parseNetworkError(thrown) : (thrown as OAuthError)),
      retryable: (e) => isOAuthError(e) && e.canRetry === true && c.retryableErrors.includes(e.type),
      delayMs: backoff(c.baseDelay, c.backoffMultiplier, c.maxDelay),
      onRetry: (e, attempt) => onRetry?.(attempt + 1, e),
      wait: (ms) => OAuthErrorHandler.delay(ms),
    });
  }

  /** The operation limited to `limit` ms; on any failure `cleanup` runs (its own failure logged) first. */
  static async withTimeout<T>(operation: () => Promise<T>, limit: number, cleanup?: () => Promise<void> | void): Promise<T> {
    try {
      return await withTimeout(operation, limit, () =>
        OAuthErrorHandler.createError('timeout', `Operation timed out after ${limit}ms`, undefined, 'The operation took too long to complete. Please try again.'),
      );
    } catch (error) {
      if (cleanup) {
        try {
          await cleanup();
        } catch (cleanupError) {
          consoleLine.error('Error during timeout cleanup:', cleanupError);
        }
      }
      throw error;
    }
  }

  static getUserFriendlyMessage(type: string, message: string): string {
    return (USER_TEXT as Record<string, string>)[type] ?? `An error occurred: ${message}`;
  }

  static isRetryableError(type: string): boolean {
    return OAuthErrorHandler.DEFAULT_RETRY_CONFIG.retryableErrors.includes(type);
  }

  static requiresReauthentication(type: string): boolean {
    return REAUTH_TYPES.has(type);
  }

  static getRetryDelay(type: string): number | undefined {
    if (type === 'server_error') return 30;
    if (type === 'temporarily_unavailable') return 60;
    if (type === 'timeout') return 10;
    return undefined;
  }

  static mapOAuthErrorType(code: string | undefined): OAuthErrorType {
    return code && KEPT_CODES.has(code) ? (code as OAuthErrorType) : 'server_error';
  }

  static delay(ms: number): Promise<void> {
    return sleep(ms);
  }
}
