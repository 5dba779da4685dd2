// The cloud error class and the helpers the providers and the notes library share: retry with
// back-off and jitter, classification into ten codes, user texts, a time-out race and an offline
// fallback.
import { englishText, keyedError, type TextOf } from '../../i18n/textError';
import { backoff, createLogger, fs, sleep, withRetry, withTimeout } from '../../platform';

// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

export interface CloudErrorContext {
  operation: string;
  provider?: string;
  fileName?: string;
  noteId?: string;
  attempt?: number;
}

export interface RetryOptions {
  maxRetries: number;
  baseDelay: number;
  maxDelay: number;
  backoffMultiplier: number;
}

export type CloudErrorCode =
  | 'AUTHENTICATION_ERROR'
  | 'NOT_FOUND_ERROR'
  | 'TIMEOUT_ERROR'
  | 'FILE_TOO_LARGE_ERROR'
  | 'RATE_LIMIT_ERROR'
  | 'SERVER_ERROR'
  | 'NETWORK_ERROR'
  | 'STORAGE_ERROR'
  | 'PERMISSION_ERROR'
  | 'UNKNOWN_ERROR';

/** A provider's failed request: the user text, with the HTTP status and the answer's body. */
export class ProviderHttpError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly response: string,
  ) {
    super(message);
  }
  get statusCode(): number {
    return this.status;
  }
}

/**
 * A service's refusal to create a file under a name that another file of the folder holds: a new
 * file never takes an existing one's place. Recognised by its text, which retries and enrichment keep.
 */
export const nameTakenError = (service: string) => new Error(`A file with this name already exists in ${service}.`);
export const isNameTaken = (error: unknown): boolean =>
  error instanceof Error && error.message.startsWith('A file with this name already exists');

export class CloudError extends Error {
  code?: CloudErrorCode;
  statusCode?: number;
  isRetryable?: boolean;
  context: CloudErrorContext;

  constructor(message: string, context: CloudErrorContext) {
    super(message);
    this.name = 'CloudError';
    this.context = context;
  }
}

const STATUS_CODES: Record<number, CloudErrorCode> = {
  401: 'AUTHENTICATION_ERROR',
  403: 'AUTHENTICATION_ERROR',
  404: 'NOT_FOUND_ERROR',
  408: 'TIMEOUT_ERROR',
  413: 'FILE_TOO_LARGE_ERROR',
  429: 'RATE_LIMIT_ERROR',
  500: 'SERVER_ERROR',
  502: 'SERVER_ERROR',
  503: 'SERVER_ERROR',
  504: 'SERVER_ERROR',
};
const RETRYABLE_STATUS = new Set([408, 429, 500, 502, 503, 504]);

export class CloudErrorHandler {
  static readonly DEFAULT_RETRY_OPTIONS: RetryOptions = { maxRetries: 3, baseDelay: 1000, maxDelay: 30000, backoffMultiplier: 2 };

  static withRetry<T>(operation: () => Promise<T>, context: CloudErrorContext, options: Partial<RetryOptions> = {}): Promise<T> {
    const o = { ...CloudErrorHandler.DEFAULT_RETRY_OPTIONS, ...options };
    const grow = backoff(o.baseDelay, o.backoffMultiplier, o.maxDelay);
    return withRetry<T, CloudError>(operation, {
      retries: o.maxRetries,
      failure: (thrown, attempt) => CloudErrorHandler.enhanceError(thrown, { ...context, attempt }),
      retryable: (e) => CloudErrorHandler.isRetryableError(e),
      // Jitter of up to a second keeps callers that failed together from retrying together.
      delayMs: (attempt) => grow(attempt) + Math.random() * 1000,
      onRetry: (e, attempt, wait) =>
        consoleLine.warn(`${context.operation} attempt ${attempt + 1} failed, retrying in ${Math.round(wait)}ms:`, e.message),
      wait: (ms) => CloudErrorHandler.delay(ms),
    });
  }

  static enhanceError(value: unknown, context: CloudErrorContext): CloudError {
    let error: CloudError;
    if (value instanceof CloudError) error = value;
    else if (value instanceof Error) {
      error = new CloudError(value.message, context);
      error.stack = value.stack;
      // A keyed error (a write the shell refused, with its reason) is shown by its own text.
      error.cause = value;
      // A provider error that carries its HTTP status keeps it, also when its text names none.
      const carried = (value as { statusCode?: unknown; status?: unknown }).statusCode ?? (value as { status?: unknown }).status;
      if (typeof carried === 'number' && Number.isInteger(carried)) error.statusCode = carried;
    } else error = new CloudError('Unknown error', context);
    error.context = context;
    // The status is read before the retry verdict, so the stored verdict agrees with withRetry's.
    const status = /\d{3}/.exec(error.message);
    if (status) error.statusCode = Number(status[0]);
    error.isRetryable = CloudErrorHandler.isRetryableError(error);
    error.code = CloudErrorHandler.classifyError(error);
    return error;
  }

  static isRetryableError(error: CloudError): boolean {
    // Another program's file under the name stays until the user chooses: no retry replaces it.
    if (fs.isChangedOnDisk(error)) return false;
    const lower = error.message.toLowerCase();
    if (lower.includes('network') || lower.includes('timeout') || lower.includes('connection')) return true;
    if (error.statusCode !== undefined) return RETRYABLE_STATUS.has(error.statusCode);
    return ['rate limit', 'quota', 'temporarily unavailable', 'service unavailable'].some((w) => error.message.includes(w));
  }

  static classifyError(error: CloudError): CloudErrorCode {
    const byStatus = error.statusCode !== undefined ? STATUS_CODES[error.statusCode] : undefined;
    if (byStatus) return byStatus;
    const m = error.message;
    if (m.includes('network') || m.includes('offline')) return 'NETWORK_ERROR';
    if (m.includes('quota') || m.includes('storage')) return 'STORAGE_ERROR';
    if (m.includes('permission') || m.includes('access')) return 'PERMISSION_ERROR';
    return 'UNKNOWN_ERROR';
  }

  /** `text`: where a keyed cause (a refused write with its reason) looks its words up. */
  static getUserFriendlyMessage(error: CloudError, text: TextOf = englishText): string {
    const keyed = keyedError(error);
    if (keyed) return keyed.shown(text);
    const provider = error.context?.provider || 'cloud provider';
    const operation = error.context?.operation || 'operation';
    switch (error.code) {
      case 'AUTHENTICATION_ERROR':
        return `Authentication failed with ${provider}. Please reconnect your account.`;
      case 'NOT_FOUND_ERROR':
        return error.context?.fileName
          ? `File "${error.context.fileName}" not found in ${provider}.`
          : `Requested resource not found in ${provider}.`;
      case 'TIMEOUT_ERROR':
        return `${operation} timed out. Please check your internet connection and try again.`;
      case 'FILE_TOO_LARGE_ERROR':
        return `File is too large for ${provider}. Please reduce the file size and try again.`;
      case 'RATE_LIMIT_ERROR':
        return `Too many requests to ${provider}. Please wait a moment and try again.`;
      case 'SERVER_ERROR':
        return `${provider} is experiencing issues. Please try again later.`;
      case 'NETWORK_ERROR':
        return 'Network connection failed. Please check your internet connection.';
      case 'STORAGE_ERROR':
        return `Storage quota exceeded in ${provider}. Please free up space and try again.`;
      case 'PERMISSION_ERROR':
        return `Permission denied for ${operation} in ${provider}. Please check your account permissions.`;
      default:
        return `${operation} failed. Please try again or contact support if the problem persists.`;
    }
  }

  static isOnline(): boolean {
    return typeof navigator === 'undefined' ? true : navigator.onLine;
  }

  static delay(ms: number): Promise<void> {
    return sleep(ms);
  }

  static withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
    return withTimeout(promise, ms);
  }

  static async handleOfflineOperation<T>(
    operation: () => Promise<T>,
    fallback: () => T | Promise<T>,
    context: CloudErrorContext,
  ): Promise<T> {
    if (!CloudErrorHandler.isOnline()) {
      consoleLine.warn(`${context.operation} attempted while offline, using fallback`);
      return fallback();
    }
    try {
      return await operation();
    } catch (error) {
      const e = CloudErrorHandler.enhanceError(error, context);
      if (e.code === 'NETWORK_ERROR') {
        consoleLine.warn(`${context.operation} failed due to network error, using fallback`);
        return fallback();
      }
      throw e;
    }
  }
}
