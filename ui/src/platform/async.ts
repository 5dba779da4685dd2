// Two limits every remote step shares: repeating a failed step with a growing wait, and giving a
// step a time limit.

/** A wait of the given milliseconds. */
export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface RetryPolicy<E = unknown> {
  /** Repeats after the first attempt, at most. */
  retries: number;
  /** Turns what an attempt threw into the failure that is judged and, in the end, thrown. */
  failure?: (thrown: unknown, attempt: number) => E;
  /** Whether the failure of this attempt (counted from 0) deserves another. */
  retryable: (failure: E, attempt: number) => boolean;
  /** The wait before the repeat that follows attempt `attempt` (counted from 0). */
  delayMs: (attempt: number) => number;
  /** Told before each wait. */
  onRetry?: (failure: E, attempt: number, waitMs: number) => void;
  /** How to wait (tests and callers with their own clock pass theirs). */
  wait?: (ms: number) => Promise<void>;
}

/** Exponential back-off: base * factor^attempt, at most `max` milliseconds. */
export function backoff(base: number, factor: number, max: number): (attempt: number) => number {
  return (attempt) => Math.min(base * factor ** attempt, max);
}

/** Runs the step until it succeeds, its failure is not retryable, or the repeats are spent. */
export async function withRetry<T, E = unknown>(operation: () => Promise<T>, policy: RetryPolicy<E>): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await operation();
    } catch (thrown) {
      const failure = policy.failure ? policy.failure(thrown, attempt) : (thrown as E);
      if (attempt >= policy.retries || !policy.retryable(failure, attempt)) throw failure;
      const wait = policy.delayMs(attempt);
      policy.onRetry?.(failure, attempt, wait);
      await (policy.wait ?? sleep)(wait);
    }
  }
}

/**
 * The step's outcome, or a failure made by `timedOut` once `ms` milliseconds have passed first.
 * A step that throws before it returns a promise fails the same way as one that rejects. The
 * timer is cleared as soon as the step settles.
 */
export function withTimeout<T>(
  step: Promise<T> | (() => Promise<T>),
  ms: number,
  timedOut: () => unknown = () => new Error(`Operation timed out after ${ms}ms`),
): Promise<T> {
  let running: Promise<T>;
  try {
    running = typeof step === 'function' ? step() : step;
  } catch (error) {
    running = Promise.reject(error);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(timedOut()), ms);
  });
  return Promise.race([running, limit]).finally(() => clearTimeout(timer));
}
