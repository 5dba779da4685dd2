// The cloud wing's words for its events, a front of the application's notices: the notes feature
// hands it the notice path (`notify`) of the application state; every error notice is also
// reported to usage analytics (which sends nothing without consent).
import { createLogger } from '../../platform';
import { englishText, TextError, type TextOf } from '../../i18n/textError';
import { CloudError, CloudErrorHandler } from './errors';

export type CloudToastType = 'success' | 'error' | 'info' | 'warning';
export interface CloudToastOptions {
  showRetry?: boolean;
  persistent?: boolean;
  showProgress?: boolean;
  progress?: number;
  duration?: number;
  /** The operation the notice belongs to: its later notices replace its earlier one. */
  operation?: string;
}
export type CloudToastCallback = (message: string, type: CloudToastType, options?: CloudToastOptions) => void;

const log = createLogger('CloudToastService');
const VERBS = { create: 'Created', open: 'Opened', save: 'Saved', delete: 'Deleted' } as const;

export class CloudToastService {
  private static instance: CloudToastService | undefined;
  showToastCallback: CloudToastCallback | null = null;
  /** Looks up the texts of keyed errors in the interface language. */
  text: TextOf = englishText;
  activeOperations = new Map<string, string>();

  static getInstance(): CloudToastService {
    if (!CloudToastService.instance) CloudToastService.instance = new CloudToastService();
    return CloudToastService.instance;
  }

  initialize(callback: CloudToastCallback, text: TextOf = englishText): void {
    this.showToastCallback = callback;
    this.text = text;
  }

  showToast(message: string, type: CloudToastType | 'loading', options?: CloudToastOptions): string {
    const id = `toast_${Date.now()}_${Math.random().toString(36).substring(2, 11)}`;
    if (this.showToastCallback) this.showToastCallback(message, type === 'loading' ? 'info' : type, options);
    else {
      log.warn('CloudToastService not initialized with callback');
      log.log(`[${type.toUpperCase()}] ${message}`);
    }
    return id;
  }

  showSuccess(message: string, options?: CloudToastOptions) {
    return this.showToast(message, 'success', options);
  }
  showInfo(message: string, options?: CloudToastOptions) {
    return this.showToast(message, 'info', options);
  }
  showWarning(message: string, options?: CloudToastOptions) {
    return this.showToast(message, 'warning', options);
  }

  showError(error: string | Error, options?: CloudToastOptions): string {
    const opts: CloudToastOptions = { ...options };
    let message: string;
    if (typeof error === 'string') message = error;
    else if (error && 'context' in error && (error as CloudError).context) {
      const cloud = error as CloudError;
      message = CloudErrorHandler.getUserFriendlyMessage(cloud, this.text);
      if (cloud.isRetryable && !opts.showRetry) {
        opts.showRetry = true;
        opts.persistent = true;
      }
    } else if (error instanceof TextError) message = error.shown(this.text);
    else message = error?.message || 'An unexpected error occurred';
    const id = this.showToast(message, 'error', opts);
    // Analytics loads on first use (with its database connection); it sends nothing without consent,
    // and gets a keyed error's English.
    const reported = error instanceof TextError ? error.message : message;
    void import('../../analytics').then((m) => m.trackError('cloud', reported), () => {});
    return id;
  }

  showLoading(operationId: string, message: string, options?: CloudToastOptions): string {
    const id = this.showToast(message, 'loading', { ...options, persistent: true, showProgress: true, operation: operationId });
    this.activeOperations.set(operationId, id);
    return id;
  }

  updateProgress(operationId: string, percent: number, message?: string): void {
    if (this.activeOperations.has(operationId) && message) log.log(`[${operationId}] ${percent}% - ${message}`);
  }

  completeOperation(operationId: string, message: string, type: CloudToastType = 'success'): void {
    this.activeOperations.delete(operationId);
    this.showToast(message, type, { operation: operationId });
  }

  showConnectionStatus(displayName: string, connected: boolean) {
    return connected ? this.showSuccess(`Connected to ${displayName}`) : this.showInfo(`Disconnected from ${displayName}`);
  }

  /** `operation`: the sync's own operation, whose loading notice the result replaces. */
  showSyncResult(processed: number, errors: string[] = [], operation?: string) {
    const options = operation ? { operation } : undefined;
    if (errors.length === 0) {
      return processed === 0
        ? this.showInfo('All files are up to date', options)
        : this.showSuccess(`Successfully synced ${processed} file${processed === 1 ? '' : 's'}`, options);
    }
    const k = errors.length;
    return this.showWarning(`Sync completed with ${k} error${k === 1 ? '' : 's'}. ${processed} files processed.`, options);
  }

  showAuthenticationMessage(displayName: string, succeeded: boolean, error?: string) {
    if (succeeded) return this.showSuccess(`Successfully authenticated with ${displayName}`);
    return this.showError(error || `Failed to authenticate with ${displayName}`, { showRetry: true, persistent: true });
  }

  showFileOperation(operation: keyof typeof VERBS, fileName: string, succeeded: boolean, error?: string, progress?: number) {
    if (succeeded) return this.showSuccess(`${VERBS[operation]} "${fileName}"`);
    return this.showError(error || `Failed to ${operation} "${fileName}"`, { showRetry: operation !== 'delete', progress });
  }

  showTransferProgress(operationId: string, direction: 'upload' | 'download', fileName: string, percent: number): void {
    const text = `${direction === 'upload' ? 'Uploading' : 'Downloading'} "${fileName}" (${percent}%)`;
    if (percent === 0) this.showLoading(operationId, text, { showProgress: true, progress: 0 });
    else if (percent >= 100) {
      this.completeOperation(operationId, `${direction === 'upload' ? 'Uploaded' : 'Downloaded'} "${fileName}"`, 'success');
    } else this.updateProgress(operationId, percent, text);
  }

  showOfflineMode() {
    return this.showWarning('You are offline. Some features may be limited.', { persistent: true });
  }

  showOnlineMode() {
    return this.showInfo('Connection restored. Cloud features are available.');
  }

  showConfigurationMessage(displayName: string, configured: boolean): void {
    if (!configured) this.showInfo(`${displayName} integration is not yet configured. It will be available in a future update.`);
  }

  showStorageMessage(displayName: string, exceeded: boolean): void {
    if (exceeded) {
      this.showWarning(`Storage quota exceeded in ${displayName}. Please free up space to continue syncing.`, { persistent: true });
    }
  }
}

export const cloudToastService = CloudToastService.getInstance();
