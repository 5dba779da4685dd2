import { afterEach, describe, expect, it, vi } from 'vitest';
import { CloudError, CloudErrorHandler as H } from './errors';
import { CloudToastService } from './toast';
import { ENGLISH_TABLE } from '../../i18n';
import { TextError } from '../../i18n/textError';
import { fillParams, translate } from '../../i18n/translate';
import german from '../../locales/de.json';

const enhance = (message: string, context = { operation: 'openNote', provider: 'dropbox', fileName: 'a.md' }) =>
  H.enhanceError(new Error(message), context);

describe('cloud errors', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    // message, code, status, retryable, user text
    ['API call failed: 401 Unauthorized - x', 'AUTHENTICATION_ERROR', 401, false, 'Authentication failed with dropbox. Please reconnect your account.'],
    ['API call failed: 404 Not Found', 'NOT_FOUND_ERROR', 404, false, 'File "a.md" not found in dropbox.'],
    ['HTTP 408', 'TIMEOUT_ERROR', 408, true, 'openNote timed out. Please check your internet connection and try again.'],
    ['HTTP 413', 'FILE_TOO_LARGE_ERROR', 413, false, 'File is too large for dropbox. Please reduce the file size and try again.'],
    ['HTTP 429', 'RATE_LIMIT_ERROR', 429, true, 'Too many requests to dropbox. Please wait a moment and try again.'],
    ['API call failed: 503 Service Unavailable - down', 'SERVER_ERROR', 503, true, 'dropbox is experiencing issues. Please try again later.'],
    ['network request failed', 'NETWORK_ERROR', undefined, true, 'Network connection failed. Please check your internet connection.'],
    ['Network down', 'UNKNOWN_ERROR', undefined, true, 'openNote failed. Please try again or contact support if the problem persists.'],
    ['HTTP 400 storage full', 'STORAGE_ERROR', 400, false, 'Storage quota exceeded in dropbox. Please free up space and try again.'],
    ['no permission here', 'PERMISSION_ERROR', undefined, false, 'Permission denied for openNote in dropbox. Please check your account permissions.'],
    ['Operation timed out after 30000ms', 'UNKNOWN_ERROR', 300, false, 'openNote failed. Please try again or contact support if the problem persists.'],
    ['something odd', 'UNKNOWN_ERROR', undefined, false, 'openNote failed. Please try again or contact support if the problem persists.'],
  ])('%s -> %s', (message, code, status, retryable, text) => {
    const e = enhance(message);
    expect(e).toMatchObject({ name: 'CloudError', code, statusCode: status, isRetryable: retryable });
    expect(H.getUserFriendlyMessage(e)).toBe(text);
  });

  it('uses placeholders without a context and keeps a CloudError object', () => {
    const e = new CloudError('gone 404', { operation: '' });
    expect(H.enhanceError(e, { operation: '' })).toBe(e);
    expect(H.getUserFriendlyMessage(e)).toBe('Requested resource not found in cloud provider.');
    expect(H.enhanceError('text', { operation: 'x' }).message).toBe('Unknown error');
  });

  it('retries with exponential back-off and jitter, bounded by maxRetries', async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let calls = 0;
    const op = vi.fn(async () => {
      calls++;
      throw new Error('API call failed: 503 Service Unavailable');
    });
    const outcome = H.withRetry(op, { operation: 'syncNote', provider: 'box' }).catch((e) => e);
    const at = (ms: number) => vi.advanceTimersByTimeAsync(ms);
    await at(1499);
    expect(calls).toBe(1);
    await at(1);
    expect(calls).toBe(2); // 1,000 + 500 jitter
    await at(2500);
    expect(calls).toBe(3);
    await at(4500);
    expect(calls).toBe(4);
    const error = await outcome;
    expect(error).toMatchObject({ code: 'SERVER_ERROR', statusCode: 503, context: { attempt: 3 } });
    expect(warn.mock.calls[0][0]).toBe('syncNote attempt 1 failed, retrying in 1500ms:');

    const once = vi.fn(async () => {
      throw new Error('something odd');
    });
    await expect(H.withRetry(once, { operation: 'x' })).rejects.toMatchObject({ code: 'UNKNOWN_ERROR' });
    expect(once).toHaveBeenCalledTimes(1);
  });

  it('toasts: texts, loading as info, retry offered for retryable errors', () => {
    const shown: Array<[string, string, unknown]> = [];
    const toasts = new CloudToastService();
    toasts.initialize((m, t, o) => shown.push([m, t, o]));
    toasts.showSyncResult(1);
    toasts.showSyncResult(3, ['x']);
    toasts.showSyncResult(0);
    toasts.showLoading('op', 'Loading…');
    toasts.completeOperation('never-started', 'Done');
    toasts.showError(enhance('API call failed: 503 x'));
    expect(shown.map(([m, t]) => [m, t])).toEqual([
      ['Successfully synced 1 file', 'success'],
      ['Sync completed with 1 error. 3 files processed.', 'warning'],
      ['All files are up to date', 'info'],
      ['Loading…', 'info'],
      ['Done', 'success'],
      ['dropbox is experiencing issues. Please try again later.', 'error'],
    ]);
    expect(shown[5][2]).toEqual({ showRetry: true, persistent: true });
  });

  it('toasts: a keyed error in the interface language', () => {
    const shown: string[] = [];
    const toasts = new CloudToastService();
    toasts.initialize((m) => shown.push(m), (key, params) => fillParams(translate(german, ENGLISH_TABLE, key), params));
    toasts.showError(new TextError('safeguards.offline_placeholder_not_saved'));
    expect(shown).toEqual(['Der Offline-Platzhalter ist nicht der Inhalt der Notiz und wurde nicht gespeichert']);
  });
});
