import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EnvironmentDetector, OAuthLogLevel, OAuthLogger, OAuthMonitor } from './logging';

describe('OAuth log', () => {
  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'debug').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('stores INFO silently, drops DEBUG, prints WARN, and keeps the newest 1,000 entries', () => {
    const log = new OAuthLogger();
    log.debug('flow_initiated', 'dropped');
    log.info('flow_initiated', 'kept', undefined, 'google', 'oauth_1');
    expect(log.getRecentLogs()).toHaveLength(1);
    expect(console.debug).not.toHaveBeenCalled();
    expect(console.warn).not.toHaveBeenCalled();
    log.warn('token_expired', 'warned', { expiresAt: 'x' }, 'google', 'oauth_1');
    expect(vi.mocked(console.warn).mock.calls[0][0]).toMatch(
      /^\[\d{4}-\d\d-\d\dT[\d:.]+Z\] \[WARN\] \[OAuth\[google\]\[oauth_1\]\] token_expired: warned$/,
    );
    for (let i = 0; i < 1000; i++) log.info('token_retrieved', `n${i}`);
    expect(log.getRecentLogs(2000)).toHaveLength(1000);
    expect(log.getRecentLogs(1)[0].message).toBe('n999');
    expect(log.getRecentLogs(2000)[0].message).toBe('n0');
  });

  it('redacts sensitive members and cycles', () => {
    const log = new OAuthLogger();
    const meta: Record<string, unknown> = {
      accessToken: 'abcd0123456789012wxyz',
      tokenType: 'Bearer',
      hasRefreshToken: true,
      codeVerifier: 'v'.repeat(64),
      expiresAt: '2030-01-01',
      timeUntilExpiryMs: 5,
      nested: { client_secret: 'shh', list: ['a'] },
    };
    meta.self = meta;
    // A record that holds itself one level down, and one that points back up.
    const nested = meta.nested as Record<string, unknown>;
    nested.me = nested;
    nested.up = meta;
    const out = log.sanitizeMetadata(meta);
    expect(out).toMatchObject({
      accessToken: 'abcd...wxyz',
      tokenType: '[REDACTED]',
      hasRefreshToken: '[REDACTED]',
      codeVerifier: 'vvvv...vvvv',
      expiresAt: '2030-01-01',
      timeUntilExpiryMs: 5,
      nested: { client_secret: '[REDACTED]', list: { 0: 'a' }, me: '[Circular]', up: '[Circular]' },
      self: '[Circular]',
    });
  });

  it('times operations against thresholds and counts entries', () => {
    vi.useFakeTimers();
    const log = new OAuthLogger({ level: OAuthLogLevel.DEBUG });
    log.startTiming('a', 'token_refreshed');
    vi.advanceTimersByTime(10_001);
    expect(log.endTiming('a', 'box')).toBe(10_001);
    expect(log.getRecentLogs(1)[0]).toMatchObject({ level: OAuthLogLevel.WARN, message: 'Operation token_refreshed exceeded threshold: 10001ms > 10000ms' });
    expect(log.endTiming('a')).toBe(0);
    expect(log.getRecentLogs(1)[0].message).toBe('No active timing found for operation: a');
    log.info('authentication_success', 'ok', { totalDuration: 400 }, 'box');
    log.info('authentication_success', 'ok', { totalDuration: 200 }, 'box');
    log.error('authentication_failed', 'bad', new TypeError('x'), undefined, 'box');
    const m = log.getMetrics();
    expect(m).toMatchObject({ successfulAuthentications: 2, failedAuthentications: 1, averageAuthTime: 300 });
    expect(m.errorsByType).toEqual({ TypeError: 1 });
  });
});

describe('OAuth monitor', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('raises an alert once while its condition stays unresolved', () => {
    const log = new OAuthLogger();
    const monitor = new OAuthMonitor({}, log);
    const seen: string[] = [];
    monitor.addAlertListener((a) => seen.push(a.type));
    log.info('authentication_failed', 'failed', undefined, 'google');
    vi.advanceTimersByTime(60_000 * 5);
    expect(monitor.getActiveAlerts().filter((a) => a.type === 'high_error_rate')).toHaveLength(1);
    expect(monitor.getActiveAlerts()[0].message).toBe('High overall error rate: 100.0% (threshold: 10%)');

    monitor.recordAuthAttempt('google', true, 30_000);
    expect(seen).not.toContain('high_latency');
    monitor.recordAuthAttempt('google', true, 30_001);
    monitor.recordAuthAttempt('google', true, 40_000);
    monitor.recordAuthAttempt('box', true, 40_000);
    expect(seen.filter((t) => t === 'high_latency')).toHaveLength(2);

    const first = monitor.getActiveAlerts().find((a) => a.type === 'high_latency' && a.provider === 'google')!;
    expect(monitor.resolveAlert(first.id)).toBe(true);
    expect(monitor.resolveAlert(first.id)).toBe(false);
    monitor.recordAuthAttempt('google', true, 40_000);
    expect(seen.filter((t) => t === 'high_latency')).toHaveLength(3);
    monitor.stopHealthChecks();
  });

  it('grades health from alerts and the success rate', () => {
    const log = new OAuthLogger();
    const monitor = new OAuthMonitor({ enabled: false }, log);
    expect(monitor.getHealthStatus()).toMatchObject({ overall: 'healthy', performance: { successRate: 100 } });
    for (let i = 0; i < 4; i++) log.info('authentication_success', 'ok', undefined, 'box');
    log.info('authentication_failed', 'x', undefined, 'box');
    expect(monitor.getHealthStatus()).toMatchObject({ overall: 'degraded', providers: { box: { status: 'degraded', errorRate: 20 } } });
    monitor.updateConfig({ enabled: true });
    monitor.recordSecurityEvent('csrf', 'box');
    expect(monitor.getHealthStatus()).toMatchObject({ overall: 'unhealthy', alerts: { critical: 1 } });
    monitor.stopHealthChecks();
  });

  it('answers "web" and "popup" in a plain page', () => {
    const proc = globalThis.process;
    vi.stubGlobal('process', undefined);
    try {
      expect(EnvironmentDetector.detectEnvironment()).toBe('web');
      expect(EnvironmentDetector.getRecommendedOAuthFlow()).toBe('popup');
    } finally {
      vi.stubGlobal('process', proc);
    }
  });
});
