import { afterEach, describe, expect, it, vi } from 'vitest';
import { OAuthErrorHandler as H, type OAuthError } from './errors';

describe('OAuth errors', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    // type, canRetry, requiresReauth, retryAfter, user text
    ['network_error', true, false, undefined, 'A network error occurred. Please check your internet connection and try again.'],
    ['timeout', true, false, 10, 'The request took too long to complete. Please try again.'],
    ['server_error', true, false, 30, 'The authentication server encountered an error. Please try again later.'],
    ['temporarily_unavailable', true, false, 60, 'The authentication service is temporarily unavailable. Please try again later.'],
    ['user_cancelled', true, false, undefined, 'Authentication was cancelled. You can try again when ready.'],
    ['invalid_grant', false, true, undefined, 'The authentication code is invalid or expired. Please try again.'],
    ['access_denied', false, true, undefined, 'Access was denied. Please grant the necessary permissions and try again.'],
    ['state_mismatch', false, true, undefined, 'A security error occurred. Please try again.'],
    ['csrf_attack', false, true, undefined, 'A security error occurred. Please try again.'],
    ['invalid_client', false, false, undefined, 'The application is not properly configured for authentication.'],
    ['provider_not_found', false, false, undefined, 'The authentication provider is not available.'],
    ['something_else', false, false, undefined, 'An error occurred: boom'],
  ])('%s: retry %s, re-auth %s, wait %s', (type, canRetry, reauth, retryAfter, text) => {
    expect(H.createError(type, 'boom')).toMatchObject({ type, message: 'boom', userMessage: text, canRetry, requiresReauth: reauth, retryAfter });
  });

  it('maps OAuth codes, network failures and cancellations', () => {
    expect(H.parseOAuthError('weird_code')).toMatchObject({ type: 'server_error', message: 'weird_code' });
    expect(H.parseOAuthError('invalid_grant', 'Code expired')).toMatchObject({
      type: 'invalid_grant',
      message: 'Code expired',
      canRetry: false,
      requiresReauth: true,
    });
    expect(H.parseOAuthError(undefined).type).toBe('server_error');

    const net = (m: string) => H.parseNetworkError(new Error(m));
    expect(net('timeout while dns lookup')).toMatchObject({ type: 'timeout', message: 'Request timed out' });
    expect(net('getaddrinfo ENOTFOUND host').type).toBe('dns_error');
    expect(net('connect ECONNREFUSED').userMessage).toBe('The authentication server is currently unavailable. Please try again later.');
    expect(net('socket hang up')).toMatchObject({ type: 'network_error', message: 'socket hang up' });

    expect(H.detectUserCancellation('ACCESS_DENIED by user')?.type).toBe('user_cancelled');
    const popup = new Error('popup_closed_by_user');
    expect(H.detectUserCancellation(popup)?.originalError).toBe(popup);
    expect(H.detectUserCancellation('invalid_request')).toBeNull();
  });

  it('retries only retryable errors, with 1, 2 and 4 second waits', async () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    const failing = vi.fn(async () => {
      throw H.createError('server_error', 'down');
    });
    const run = H.withRetry(failing, {}, (n) => seen.push(n));
    const outcome = run.catch((e: OAuthError) => e);
    await vi.advanceTimersByTimeAsync(999);
    expect(failing).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1 + 2000 + 4000);
    expect(await outcome).toMatchObject({ type: 'server_error' });
    expect(failing).toHaveBeenCalledTimes(4);
    expect(seen).toEqual([1, 2, 3]);

    const once = vi.fn(async () => {
      throw H.createError('invalid_grant', 'no');
    });
    await expect(H.withRetry(once)).rejects.toMatchObject({ type: 'invalid_grant' });
    expect(once).toHaveBeenCalledTimes(1);

    const timeouts = vi.fn(async () => {
      throw H.createError('timeout', 't');
    });
    await expect(H.withRetry(timeouts, { retryableErrors: ['server_error'] })).rejects.toMatchObject({ type: 'timeout' });
    expect(timeouts).toHaveBeenCalledTimes(1);
    const denied = vi.fn(async () => {
      throw H.createError('invalid_client', 'x');
    });
    await expect(H.withRetry(denied, { retryableErrors: ['invalid_client'] })).rejects.toMatchObject({ type: 'invalid_client' });
    expect(denied).toHaveBeenCalledTimes(1);

    const plain = H.withRetry(async () => {
      throw new Error('socket hang up');
    }, { maxRetries: 1 }).catch((e) => e);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await plain).toMatchObject({ type: 'network_error', message: 'socket hang up' });
  });

  it('limits an operation in time and runs its clean-up on failure', async () => {
    const cleanup = vi.fn();
    const slow = () => new Promise<string>((r) => setTimeout(() => r('late'), 50));
    await expect(H.withTimeout(slow, 10, cleanup)).rejects.toMatchObject({
      type: 'timeout',
      message: 'Operation timed out after 10ms',
      userMessage: 'The operation took too long to complete. Please try again.',
    });
    expect(cleanup).toHaveBeenCalledTimes(1);

    const failing = () => Promise.reject(new Error('own failure'));
    await expect(H.withTimeout(failing, 1000, cleanup)).rejects.toThrow('own failure');
    expect(cleanup).toHaveBeenCalledTimes(2);
    await expect(H.withTimeout(() => Promise.resolve(7), 1000, cleanup)).resolves.toBe(7);
    expect(cleanup).toHaveBeenCalledTimes(2);
  });
});
