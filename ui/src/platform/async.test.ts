import { afterEach, describe, expect, it, vi } from 'vitest';
import { backoff, withRetry, withTimeout } from './async';
import { messageOf } from './errors';

describe('messageOf', () => {
  it.each([
    [new Error('disk full'), undefined, 'disk full'],
    ['plain text', undefined, 'plain text'],
    [{ message: 'record' }, undefined, 'record'],
    [42, undefined, '42'],
    [undefined, undefined, ''],
    [new Error(''), 'Unknown error', 'Unknown error'],
    [null, 'Unknown', 'Unknown'],
    [{ code: 7 }, '', ''],
    [new Error('kept'), 'Unknown', 'kept'],
  ])('%o with fallback %o gives %o', (thrown, fallback, expected) => {
    expect(messageOf(thrown, fallback)).toBe(expected);
  });
});

describe('withRetry', () => {
  const waits: number[] = [];
  const policy = {
    retries: 3,
    retryable: (e: Error) => e.message !== 'final',
    delayMs: backoff(100, 2, 300),
    wait: async (ms: number) => void waits.push(ms),
  };
  afterEach(() => void (waits.length = 0));

  it('repeats a retryable failure with growing, capped waits until it succeeds', async () => {
    let calls = 0;
    const value = await withRetry(async () => {
      if (++calls < 4) throw new Error('busy');
      return 'done';
    }, policy);
    expect([value, calls, waits]).toEqual(['done', 4, [100, 200, 300]]);
  });

  it.each([
    ['spends its repeats and throws the last failure', 'busy', 4, [100, 200, 300]],
    ['stops at once on a failure that is not retryable', 'final', 1, []],
  ])('%s', async (_, message, attempts, expectedWaits) => {
    let calls = 0;
    const told: number[] = [];
    const run = withRetry(
      async () => {
        calls++;
        throw new Error(message);
      },
      { ...policy, onRetry: (_e, attempt) => told.push(attempt) },
    );
    await expect(run).rejects.toThrow(message);
    expect([calls, waits, told]).toEqual([attempts, expectedWaits, expectedWaits.map((_w, i) => i)]);
  });

  it('judges and throws the failure as the policy shapes it, knowing the attempt', async () => {
    const run = withRetry(
      async () => {
        throw 'raw';
      },
      { ...policy, retries: 1, failure: (thrown, attempt) => new Error(`${String(thrown)}#${attempt}`), retryable: () => true },
    );
    await expect(run).rejects.toThrow('raw#1');
  });
});

describe('withTimeout', () => {
  afterEach(() => vi.useRealTimers());

  it('answers the outcome of a step that settles in time, and clears its timer', async () => {
    vi.useFakeTimers();
    await expect(withTimeout(Promise.resolve(7), 1000)).resolves.toBe(7);
    await expect(withTimeout(() => Promise.reject(new Error('own')), 1000)).rejects.toThrow('own');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('fails with the default text, or the given failure, once the limit passes first', async () => {
    vi.useFakeTimers();
    const never = new Promise<never>(() => {});
    const plain = expect(withTimeout(never, 50)).rejects.toThrow('Operation timed out after 50ms');
    const own = expect(withTimeout(() => never, 60, () => new Error('Authentication timeout'))).rejects.toThrow('Authentication timeout');
    await vi.advanceTimersByTimeAsync(60);
    await plain;
    await own;
  });

  it('turns a step that throws before it returns a promise into a failure', async () => {
    const step = () => {
      throw new Error('sync');
    };
    await expect(withTimeout(step, 1000)).rejects.toThrow('sync');
  });
});
