// The sign-in engine's structured log (a ring of recent entries, counters, redaction, timings),
// its monitor (alerts, a health check every minute, an hourly history) and the environment
// detector. Everything stays in memory and goes nowhere but the browser console.
import { createLogger, isDesktopApp } from '../../platform';

// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

export const OAuthLogLevel = { DEBUG: 0, INFO: 1, WARN: 2, ERROR: 3, SECURITY: 4 } as const;
export type OAuthLogLevel = (typeof OAuthLogLevel)[keyof typeof OAuthLogLevel];
const LEVEL_NAMES = ['DEBUG', 'INFO', 'WARN', 'ERROR', 'SECURITY'] as const;

const OPERATION_NAMES = [
  'FLOW_INITIATED',
  'BROWSER_LAUNCHED',
  'CALLBACK_RECEIVED',
  'TOKEN_EXCHANGE',
  'AUTHENTICATION_SUCCESS',
  'AUTHENTICATION_FAILED',
  'TOKEN_STORED',
  'TOKEN_RETRIEVED',
  'TOKEN_REFRESHED',
  'TOKEN_REFRESH_FAILED',
  'TOKEN_VALIDATED',
  'TOKEN_EXPIRED',
  'TOKEN_DELETED',
  'CALLBACK_SERVER_STARTED',
  'CALLBACK_SERVER_STOPPED',
  'CALLBACK_SERVER_ERROR',
  'STATE_GENERATED',
  'STATE_VALIDATED',
  'PKCE_GENERATED',
  'CSRF_DETECTED',
  'INVALID_CALLBACK',
  'PROVIDER_REGISTERED',
  'PROVIDER_CONFIG_UPDATED',
  'CLEANUP_STARTED',
  'CLEANUP_COMPLETED',
  'RESOURCE_LEAK_DETECTED',
  'OPERATION_TIMED',
  'RETRY_ATTEMPTED',
] as const;
type OperationName = (typeof OPERATION_NAMES)[number];
export const OAuthOperation = Object.fromEntries(OPERATION_NAMES.map((n) => [n, n.toLowerCase()])) as {
  [K in OperationName]: Lowercase<K>;
};
export type OAuthOperation = (typeof OAuthOperation)[OperationName];

export interface OAuthLogEntry {
  timestamp: Date;
  level: OAuthLogLevel;
  operation: string;
  provider?: string;
  flowId?: string;
  message: string;
  metadata?: Record<string, unknown>;
  error?: { type: string; message: string; stack?: string };
}

export interface OAuthLoggerConfig {
  level: OAuthLogLevel;
  enableConsoleOutput: boolean;
  enableFileLogging: boolean;
  enableMetrics: boolean;
  maxLogEntries: number;
  sensitiveFields: string[];
  performanceThresholds: { authFlow: number; tokenRefresh: number; callbackResponse: number };
  logFilePath?: string;
}

export interface OAuthMetrics {
  totalOperations: number;
  successfulAuthentications: number;
  failedAuthentications: number;
  tokenRefreshes: number;
  securityEvents: number;
  averageAuthTime: number;
  errorsByType: Record<string, number>;
  operationsByProvider: Record<string, number>;
  lastActivity: Date;
}

const DEFAULT_LOGGER_CONFIG: OAuthLoggerConfig = {
  level: OAuthLogLevel.INFO,
  enableConsoleOutput: true,
  enableFileLogging: false,
  enableMetrics: true,
  maxLogEntries: 1000,
  sensitiveFields: [
    'access_token',
    'refresh_token',
    'authorization_code',
    'code',
    'client_secret',
    'password',
    'token',
    'bearer',
    'auth',
    'credential',
  ],
  performanceThresholds: { authFlow: 30000, tokenRefresh: 10000, callbackResponse: 5000 },
};

// Running timings that were never ended are dropped past this many, oldest first.
const MAX_RUNNING_TIMINGS = 200;

function randomSuffix(): string {
  return Math.random().toString(36).substring(2, 9);
}

/** "oauth_<ms>_<up to 7 base-36 characters>": names one sign-in in the log. */
export function generateFlowId(): string {
  return `oauth_${Date.now()}_${randomSuffix()}`;
}

function freshMetrics(): OAuthMetrics {
  return {
    totalOperations: 0,
    successfulAuthentications: 0,
    failedAuthentications: 0,
    tokenRefreshes: 0,
    securityEvents: 0,
    averageAuthTime: 0,
    errorsByType: {},
    operationsByProvider: {},
    lastActivity: new Date(),
  };
}

function errorClassName(error: unknown): string {
  if (error && typeof error === 'object') {
    const ctor = (error as { constructor?: { name?: string } }).constructor;
    if (error instanceof Error) return error.name && error.name !== 'Error' ? error.name : (ctor?.name ?? 'Error');
    if (typeof (error as { type?: unknown }).type === 'string') return 'OAuthError';
    return ctor?.name ?? 'Object';
  }
  return typeof error;
}

function errorMessage(error: unknown): string {
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** The total duration a success entry carries, read by the latency figures. */
function entryDuration(entry: OAuthLogEntry): number | undefined {
  const m = entry.metadata;
  if (!m) return undefined;
  const perf = m.performance as { duration?: unknown } | undefined;
  const candidates = [perf?.duration, m.totalDuration, m.duration];
  for (const c of candidates) if (typeof c === 'number' && Number.isFinite(c)) return c;
  return undefined;
}

const average = (values: number[]) => (values.length ? values.reduce((a, b) => a + b, 0) / values.length : 0);

export class OAuthLogger {
  private static instance: OAuthLogger | undefined;
  private config: OAuthLoggerConfig;
  private entries: OAuthLogEntry[] = [];
  private metrics: OAuthMetrics = freshMetrics();
  private timings = new Map<string, { start: number; operation: string }>();
  private authDurations = 0;

  constructor(config: Partial<OAuthLoggerConfig> = {}) {
    this.config = { ...DEFAULT_LOGGER_CONFIG, ...config };
  }

  static getInstance(config?: Partial<OAuthLoggerConfig>): OAuthLogger {
    if (!OAuthLogger.instance) OAuthLogger.instance = new OAuthLogger(config);
    return OAuthLogger.instance;
  }

  updateConfig(config: Partial<OAuthLoggerConfig>): void {
    this.config = { ...this.config, ...config };
  }

  log(
    level: OAuthLogLevel,
    operation: string,
    message: string,
    metadata?: Record<string, unknown>,
    provider?: string,
    flowId?: string,
    error?: unknown,
  ): void {
    if (level < this.config.level) return;
    const entry: OAuthLogEntry = { timestamp: new Date(), level, operation, message };
    if (provider) entry.provider = provider;
    if (flowId) entry.flowId = flowId;
    if (metadata) entry.metadata = this.sanitizeMetadata(metadata);
    if (error !== undefined && error !== null) {
      entry.error = { type: errorClassName(error), message: errorMessage(error) };
      if (level === OAuthLogLevel.DEBUG && error instanceof Error && error.stack) entry.error.stack = error.stack;
    }
    this.entries.push(entry);
    if (this.entries.length > this.config.maxLogEntries) {
      this.entries.splice(0, this.entries.length - this.config.maxLogEntries);
    }
    if (this.config.enableMetrics) this.count(entry);
    if (this.config.enableConsoleOutput) this.print(entry);
    if (this.config.enableFileLogging && this.config.logFilePath && level >= OAuthLogLevel.WARN) {
      // Prepared for a file sink; the interface has none, so the record goes nowhere.
      void this.fileRecord(entry);
    }
  }

  debug(operation: string, message: string, metadata?: Record<string, unknown>, provider?: string, flowId?: string) {
    this.log(OAuthLogLevel.DEBUG, operation, message, metadata, provider, flowId);
  }
  info(operation: string, message: string, metadata?: Record<string, unknown>, provider?: string, flowId?: string) {
    this.log(OAuthLogLevel.INFO, operation, message, metadata, provider, flowId);
  }
  warn(operation: string, message: string, metadata?: Record<string, unknown>, provider?: string, flowId?: string) {
    this.log(OAuthLogLevel.WARN, operation, message, metadata, provider, flowId);
  }
  security(operation: string, message: string, metadata?: Record<string, unknown>, provider?: string, flowId?: string) {
    this.log(OAuthLogLevel.SECURITY, operation, message, metadata, provider, flowId);
  }
  error(
    operation: string,
    message: string,
    error?: unknown,
    metadata?: Record<string, unknown>,
    provider?: string,
    flowId?: string,
  ) {
    this.log(OAuthLogLevel.ERROR, operation, message, metadata, provider, flowId, error);
  }

  startTiming(id: string, operation: string): void {
    this.timings.delete(id);
    this.timings.set(id, { start: Date.now(), operation });
    if (this.timings.size > MAX_RUNNING_TIMINGS) {
      const oldest = this.timings.keys().next().value;
      if (oldest !== undefined) this.timings.delete(oldest);
    }
  }

  endTiming(id: string, provider?: string, flowId?: string, metadata: Record<string, unknown> = {}): number {
    const timing = this.timings.get(id);
    if (!timing) {
      this.warn('operation_timed', `No active timing found for operation: ${id}`, undefined, provider, flowId);
      return 0;
    }
    const endTime = Date.now();
    const duration = endTime - timing.start;
    this.timings.delete(id);
    const extended = {
      ...metadata,
      duration,
      operationId: id,
      performance: { startTime: timing.start, endTime, duration },
    };
    const t = this.config.performanceThresholds;
    const threshold: number | undefined = {
      flow_initiated: t.authFlow,
      authentication_success: t.authFlow,
      authentication_failed: t.authFlow,
      token_refreshed: t.tokenRefresh,
      token_refresh_failed: t.tokenRefresh,
      callback_received: t.callbackResponse,
    }[timing.operation];
    if (threshold !== undefined && duration > threshold) {
      this.warn(
        'operation_timed',
        `Operation ${timing.operation} exceeded threshold: ${duration}ms > ${threshold}ms`,
        extended,
        provider,
        flowId,
      );
    } else {
      this.debug('operation_timed', `Operation ${timing.operation} completed in ${duration}ms`, extended, provider, flowId);
    }
    return duration;
  }

  logRetry(operation: string, attempt: number, maxRetries: number, error: unknown, provider?: string, flowId?: string) {
    this.info(
      'retry_attempted',
      `Retry attempt ${attempt}/${maxRetries} for ${operation}`,
      { attempt, maxRetries, errorType: errorClassName(error), errorMessage: errorMessage(error) },
      provider,
      flowId,
    );
  }

  getMetrics(): OAuthMetrics {
    return {
      ...this.metrics,
      errorsByType: { ...this.metrics.errorsByType },
      operationsByProvider: { ...this.metrics.operationsByProvider },
    };
  }

  getRecentLogs(count = 100): OAuthLogEntry[] {
    return this.entries.slice(-count);
  }

  getProviderLogs(provider: string, count = 100): OAuthLogEntry[] {
    return this.entries.filter((e) => e.provider === provider).slice(-count);
  }

  getSecurityEvents(count = 50): OAuthLogEntry[] {
    return this.entries.filter((e) => e.level === OAuthLogLevel.SECURITY).slice(-count);
  }

  clear(): void {
    this.entries = [];
    this.metrics = freshMetrics();
    this.authDurations = 0;
  }

  exportLogs(): string {
    return JSON.stringify(
      {
        timestamp: new Date().toISOString(),
        config: {
          level: this.config.level,
          enableMetrics: this.config.enableMetrics,
          maxLogEntries: this.config.maxLogEntries,
        },
        metrics: this.metrics,
        logs: this.entries.slice(-this.config.maxLogEntries),
      },
      null,
      2,
    );
  }

  /**
   * Redacts members whose name holds a sensitive word: a text longer than 8 characters keeps its
   * first and last 4, anything else becomes "[REDACTED]". Nested records are walked; a cycle
   * becomes "[Circular]".
   */
  sanitizeMetadata(metadata: Record<string, unknown>, seen = new WeakSet<object>()): Record<string, unknown> {
    seen.add(metadata);
    const words = this.config.sensitiveFields.map((w) => w.toLowerCase());
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(metadata)) {
      const lower = key.toLowerCase();
      if (words.some((w) => lower.includes(w))) {
        out[key] =
          typeof value === 'string' && value.length > 8 ? `${value.slice(0, 4)}...${value.slice(-4)}` : '[REDACTED]';
      } else if (value !== null && typeof value === 'object') {
        out[key] = seen.has(value) ? '[Circular]' : this.sanitizeMetadata(value as Record<string, unknown>, seen);
      } else {
        out[key] = value;
      }
    }
    return out;
  }

  private count(entry: OAuthLogEntry): void {
    const m = this.metrics;
    m.totalOperations++;
    m.lastActivity = entry.timestamp;
    if (entry.provider) m.operationsByProvider[entry.provider] = (m.operationsByProvider[entry.provider] ?? 0) + 1;
    switch (entry.operation) {
      case 'authentication_success': {
        m.successfulAuthentications++;
        const d = entryDuration(entry);
        if (d !== undefined) {
          this.authDurations++;
          m.averageAuthTime = (m.averageAuthTime * (this.authDurations - 1) + d) / this.authDurations;
        }
        break;
      }
      case 'authentication_failed':
        m.failedAuthentications++;
        break;
      case 'token_refreshed':
        m.tokenRefreshes++;
        break;
      case 'csrf_detected':
      case 'invalid_callback':
        m.securityEvents++;
        break;
    }
    if (entry.error) m.errorsByType[entry.error.type] = (m.errorsByType[entry.error.type] ?? 0) + 1;
  }

  private print(entry: OAuthLogEntry): void {
    const p = entry.provider ? `[${entry.provider}]` : '';
    const f = entry.flowId ? `[${entry.flowId}]` : '';
    const line = `[${entry.timestamp.toISOString()}] [${LEVEL_NAMES[entry.level]}] [OAuth${p}${f}] ${entry.operation}: ${entry.message}`;
    switch (entry.level) {
      case OAuthLogLevel.DEBUG:
        consoleLine.log(line, entry.metadata ?? '');
        break;
      case OAuthLogLevel.INFO:
        break;
      case OAuthLogLevel.WARN:
        consoleLine.warn(line, entry.metadata ?? '');
        break;
      default:
        consoleLine.error(line, entry.error ?? entry.metadata ?? '');
    }
  }

  private fileRecord(entry: OAuthLogEntry) {
    return {
      timestamp: entry.timestamp.toISOString(),
      level: LEVEL_NAMES[entry.level],
      operation: entry.operation,
      provider: entry.provider,
      flowId: entry.flowId,
      message: entry.message,
      metadata: entry.metadata,
      error: entry.error,
    };
  }
}

export function getOAuthLogger(config?: Partial<OAuthLoggerConfig>): OAuthLogger {
  return OAuthLogger.getInstance(config);
}

// ---------------------------------------------------------------------------------------------
// Monitor

export type AlertSeverity = 'critical' | 'high' | 'medium';
export type HealthState = 'healthy' | 'degraded' | 'unhealthy';

export interface OAuthAlert {
  id: string;
  timestamp: Date;
  severity: AlertSeverity;
  type: string;
  message: string;
  provider?: string;
  metadata?: Record<string, unknown>;
  resolved: boolean;
  resolvedAt?: Date;
}

export interface OAuthMonitorConfig {
  enabled: boolean;
  alertThresholds: { errorRate: number; latencyMs: number; securityEventsPerHour: number; failedAuthsPerHour: number };
  healthCheckInterval: number;
  alertRetentionDays: number;
  enableRealTimeAlerts: boolean;
  enablePerformanceTracking: boolean;
  enableSecurityMonitoring: boolean;
}

export interface OAuthPerformanceSnapshot {
  timestamp: Date;
  authFlowLatency: number[];
  tokenRefreshLatency: number[];
  callbackLatency: number[];
  errorRates: Record<string, number>;
  throughput: { authenticationsPerHour: number; refreshesPerHour: number };
}

export interface OAuthProviderHealth {
  status: HealthState;
  lastSuccess: Date | null;
  lastFailure: Date | null;
  errorRate: number;
  averageLatency: number;
}

export interface OAuthHealthStatus {
  overall: HealthState;
  providers: Record<string, OAuthProviderHealth>;
  services: { authentication: HealthState; tokenRefresh: HealthState; callbackServer: HealthState; tokenStorage: HealthState };
  alerts: { active: number; critical: number; lastAlert: Date | null };
  performance: { averageAuthTime: number; averageRefreshTime: number; successRate: number };
}

const DEFAULT_MONITOR_CONFIG: OAuthMonitorConfig = {
  enabled: true,
  alertThresholds: { errorRate: 10, latencyMs: 30000, securityEventsPerHour: 5, failedAuthsPerHour: 10 },
  healthCheckInterval: 60000,
  alertRetentionDays: 7,
  enableRealTimeAlerts: true,
  enablePerformanceTracking: true,
  enableSecurityMonitoring: true,
};

const HOUR = 3_600_000;

export class OAuthMonitor {
  private static instance: OAuthMonitor | undefined;
  private config: OAuthMonitorConfig;
  private logger: OAuthLogger;
  private alerts: OAuthAlert[] = [];
  private listeners: Array<(alert: OAuthAlert) => void> = [];
  private history: OAuthPerformanceSnapshot[] = [];
  private timer: ReturnType<typeof setInterval> | null = null;
  private lastHealthCheck: Date | null = null;

  constructor(config: Partial<OAuthMonitorConfig> = {}, logger: OAuthLogger = getOAuthLogger()) {
    this.config = { ...DEFAULT_MONITOR_CONFIG, ...config };
    this.logger = logger;
    if (this.config.enabled) this.startHealthChecks();
  }

  static getInstance(config?: Partial<OAuthMonitorConfig>): OAuthMonitor {
    if (!OAuthMonitor.instance) OAuthMonitor.instance = new OAuthMonitor(config);
    return OAuthMonitor.instance;
  }

  updateConfig(config: Partial<OAuthMonitorConfig>): void {
    this.config = { ...this.config, ...config };
    if (this.config.enabled && !this.timer) this.startHealthChecks();
    else if (!this.config.enabled && this.timer) this.stopHealthChecks();
  }

  addAlertListener(listener: (alert: OAuthAlert) => void): void {
    this.listeners.push(listener);
  }

  removeAlertListener(listener: (alert: OAuthAlert) => void): void {
    this.listeners = this.listeners.filter((l) => l !== listener);
  }

  startHealthChecks(): void {
    this.stopHealthChecks();
    this.timer = setInterval(() => this.performHealthCheck(), this.config.healthCheckInterval);
    this.performHealthCheck();
  }

  stopHealthChecks(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  getLastHealthCheck(): Date | null {
    return this.lastHealthCheck;
  }

  recordAuthAttempt(provider: string, success: boolean, duration: number, _error?: unknown): void {
    if (!this.config.enabled) return;
    const latency = this.config.alertThresholds.latencyMs;
    if (duration > latency) {
      this.createAlert('high', 'high_latency', `Authentication took ${duration}ms (threshold: ${latency}ms)`, provider, {
        duration,
        threshold: latency,
      });
    }
    if (!success) this.checkFailureRate(provider);
    this.recordMetric('auth', duration, success);
  }

  recordTokenRefresh(provider: string, success: boolean, duration: number, _error?: unknown): void {
    if (!this.config.enabled) return;
    const threshold = this.config.alertThresholds.latencyMs / 3;
    if (duration > threshold) {
      this.createAlert(
        'medium',
        'slow_token_refresh',
        `Token refresh took ${duration}ms (threshold: ${threshold}ms)`,
        provider,
        { duration, threshold },
      );
    }
    if (!success) this.checkRefreshFailures(provider);
    this.recordMetric('refresh', duration, success);
  }

  recordSecurityEvent(eventType: string, provider?: string, details: Record<string, unknown> = {}): void {
    if (!this.config.enabled || !this.config.enableSecurityMonitoring) return;
    this.createAlert(
      eventType === 'csrf' ? 'critical' : 'high',
      'security_incident',
      `Security event detected: ${eventType}`,
      provider,
      { securityEventType: eventType, ...details },
    );
    this.checkSecurityRate();
  }

  recordResourceLeak(resource: string, details: string, extra: Record<string, unknown> = {}): void {
    if (!this.config.enabled) return;
    this.createAlert('high', 'resource_leak', `Resource leak detected: ${resource} - ${details}`, undefined, {
      resource,
      details,
      ...extra,
    });
  }

  recordCallbackServerIssue(issue: string, details: Record<string, unknown> = {}): void {
    if (!this.config.enabled) return;
    this.createAlert('medium', 'callback_server_issues', `Callback server issue: ${issue}`, undefined, details);
  }

  getActiveAlerts(): OAuthAlert[] {
    return this.alerts.filter((a) => !a.resolved);
  }

  getAllAlerts(count = 100): OAuthAlert[] {
    return this.alerts.slice(-count);
  }

  getAlertsBySeverity(severity: AlertSeverity): OAuthAlert[] {
    return this.getActiveAlerts().filter((a) => a.severity === severity);
  }

  resolveAlert(id: string): boolean {
    const alert = this.alerts.find((a) => a.id === id && !a.resolved);
    if (!alert) return false;
    alert.resolved = true;
    alert.resolvedAt = new Date();
    this.logger.info(
      'cleanup_completed',
      `Alert resolved: ${alert.message}`,
      { alertId: alert.id, alertType: alert.type },
      alert.provider,
    );
    return true;
  }

  getPerformanceHistory(hours = 24): OAuthPerformanceSnapshot[] {
    const since = Date.now() - hours * HOUR;
    return this.history.filter((s) => s.timestamp.getTime() >= since);
  }

  getHealthStatus(): OAuthHealthStatus {
    const metrics = this.logger.getMetrics();
    const logs = this.logger.getRecentLogs(100);
    const active = this.getActiveAlerts();
    const attempts = metrics.successfulAuthentications + metrics.failedAuthentications;
    const successRate = attempts > 0 ? (metrics.successfulAuthentications / attempts) * 100 : 100;

    let overall: HealthState;
    if (active.some((a) => a.severity === 'critical')) overall = 'unhealthy';
    else if (active.filter((a) => a.severity === 'high').length > 2) overall = 'degraded';
    else if (successRate < 50) overall = 'unhealthy';
    else if (successRate < 90) overall = 'degraded';
    else overall = 'healthy';

    const providers: Record<string, OAuthProviderHealth> = {};
    for (const name of new Set(logs.map((l) => l.provider).filter((p): p is string => !!p))) {
      const mine = logs.filter((l) => l.provider === name);
      const successes = mine.filter((l) => l.operation === 'authentication_success');
      const failures = mine.filter((l) => l.operation === 'authentication_failed');
      const total = successes.length + failures.length;
      const errorRate = total > 0 ? (failures.length / total) * 100 : 0;
      const averageLatency = average(successes.map(entryDuration).filter((d): d is number => d !== undefined));
      providers[name] = {
        status: errorRate > 20 ? 'unhealthy' : errorRate > 10 || averageLatency > 30000 ? 'degraded' : 'healthy',
        lastSuccess: successes.at(-1)?.timestamp ?? null,
        lastFailure: failures.at(-1)?.timestamp ?? null,
        errorRate,
        averageLatency,
      };
    }

    const grade = (n: number, unhealthy: number, degraded: number): HealthState =>
      n > unhealthy ? 'unhealthy' : n > degraded ? 'degraded' : 'healthy';
    const countOp = (op: string) => logs.filter((l) => l.operation === op).length;
    const refreshTimes = logs
      .filter((l) => l.operation === 'token_refreshed')
      .map(entryDuration)
      .filter((d): d is number => d !== undefined);

    return {
      overall,
      providers,
      services: {
        authentication: grade(countOp('authentication_failed'), 5, 2),
        tokenRefresh: grade(countOp('token_refresh_failed'), 3, 1),
        callbackServer: grade(countOp('callback_server_error'), 2, 0),
        tokenStorage: grade(
          logs.filter((l) => l.operation === 'token_stored' && l.level === OAuthLogLevel.ERROR).length,
          2,
          0,
        ),
      },
      alerts: {
        active: active.length,
        critical: active.filter((a) => a.severity === 'critical').length,
        lastAlert: active[0]?.timestamp ?? null,
      },
      performance: { averageAuthTime: metrics.averageAuthTime, averageRefreshTime: average(refreshTimes), successRate },
    };
  }

  private recordMetric(kind: 'auth' | 'refresh', duration: number, success: boolean): void {
    if (!this.config.enablePerformanceTracking) return;
    this.logger.debug('operation_timed', `Performance metric recorded: ${kind}`, { operation: kind, duration, success });
  }

  private recentWithin(entries: OAuthLogEntry[], periodMs: number, now = Date.now()): OAuthLogEntry[] {
    return entries.filter((e) => now - e.timestamp.getTime() < periodMs);
  }

  private checkFailureRate(provider: string): void {
    const failures = this.recentWithin(
      this.logger.getProviderLogs(provider, 20).filter((e) => e.operation === 'authentication_failed'),
      HOUR,
    ).length;
    const threshold = this.config.alertThresholds.failedAuthsPerHour;
    if (failures >= threshold) {
      this.createAlert(
        'high',
        'authentication_failures',
        `High authentication failure rate: ${failures} failures in the last hour`,
        provider,
        { failureCount: failures, threshold },
      );
    }
  }

  private checkRefreshFailures(provider: string): void {
    const failures = this.recentWithin(
      this.logger.getProviderLogs(provider, 10).filter((e) => e.operation === 'token_refresh_failed'),
      HOUR,
    ).length;
    if (failures >= 3) {
      this.createAlert(
        'medium',
        'token_refresh_failures',
        `Multiple token refresh failures: ${failures} failures in the last hour`,
        provider,
        { failureCount: failures },
      );
    }
  }

  private checkSecurityRate(): void {
    const count = this.recentWithin(this.logger.getSecurityEvents(20), HOUR).length;
    const threshold = this.config.alertThresholds.securityEventsPerHour;
    if (count >= threshold) {
      this.createAlert(
        'critical',
        'multiple_csrf_attempts',
        `High security event rate: ${count} events in the last hour`,
        undefined,
        { eventCount: count, threshold },
      );
    }
  }

  private performHealthCheck(): void {
    const now = Date.now();
    this.lastHealthCheck = new Date(now);
    const metrics = this.logger.getMetrics();
    const logs = this.logger.getRecentLogs(50);

    const attempts = metrics.successfulAuthentications + metrics.failedAuthentications;
    if (attempts > 0) {
      const rate = (metrics.failedAuthentications / attempts) * 100;
      const threshold = this.config.alertThresholds.errorRate;
      if (rate > threshold) {
        this.createAlert('high', 'high_error_rate', `High overall error rate: ${rate.toFixed(1)}% (threshold: ${threshold}%)`, undefined, {
          errorRate: rate,
          threshold,
          totalAttempts: attempts,
        });
      }
    }

    const recentErrors = this.recentWithin(
      logs.filter((l) => l.level === OAuthLogLevel.ERROR),
      10 * 60_000,
      now,
    ).length;
    if (recentErrors >= 5) {
      this.createAlert('medium', 'service_degradation', `Service degradation detected: ${recentErrors} errors in the last 10 minutes`, undefined, {
        errorCount: recentErrors,
      });
    }

    const retention = this.config.alertRetentionDays * 24 * HOUR;
    this.alerts = this.alerts.filter((a) => now - a.timestamp.getTime() <= retention);

    if (this.config.enablePerformanceTracking) {
      const lastHour = logs.filter((l) => now - l.timestamp.getTime() <= HOUR);
      const durations = (op: string) =>
        lastHour
          .filter((l) => l.operation === op)
          .map(entryDuration)
          .filter((d): d is number => d !== undefined);
      const errorRates: Record<string, number> = {};
      for (const name of new Set(lastHour.map((l) => l.provider).filter((p): p is string => !!p))) {
        const mine = lastHour.filter((l) => l.provider === name);
        errorRates[name] = (mine.filter((l) => l.level === OAuthLogLevel.ERROR).length / mine.length) * 100;
      }
      this.history.push({
        timestamp: new Date(now),
        authFlowLatency: durations('authentication_success'),
        tokenRefreshLatency: durations('token_refreshed'),
        callbackLatency: durations('callback_received'),
        errorRates,
        throughput: {
          authenticationsPerHour: lastHour.filter((l) => l.operation === 'authentication_success').length,
          refreshesPerHour: lastHour.filter((l) => l.operation === 'token_refreshed').length,
        },
      });
      this.history = this.history.filter((s) => now - s.timestamp.getTime() <= 24 * HOUR);
    }

    const successRate = attempts > 0 ? (metrics.successfulAuthentications / attempts) * 100 : 100;
    this.logger.debug('operation_timed', 'Health check completed', {
      activeAlerts: this.getActiveAlerts().length,
      totalOperations: metrics.totalOperations,
      successRate,
    });
  }

  /**
   * Raises an alert, unless one of the same type for the same provider is still unresolved: a
   * condition that holds raises one alert, not one per check.
   */
  private createAlert(
    severity: AlertSeverity,
    type: string,
    message: string,
    provider?: string,
    metadata?: Record<string, unknown>,
  ): void {
    if (this.alerts.some((a) => !a.resolved && a.type === type && a.provider === provider)) return;
    const alert: OAuthAlert = {
      id: `alert_${Date.now()}_${randomSuffix()}`,
      timestamp: new Date(),
      severity,
      type,
      message,
      resolved: false,
    };
    if (provider) alert.provider = provider;
    if (metadata) alert.metadata = metadata;
    this.alerts.push(alert);
    this.logger.warn(
      'resource_leak_detected',
      `Alert created: ${message}`,
      { alertId: alert.id, alertType: type, severity, ...metadata },
      provider,
    );
    if (!this.config.enableRealTimeAlerts) return;
    for (const listener of this.listeners) {
      try {
        listener(alert);
      } catch (error) {
        this.logger.error('cleanup_completed', 'Error notifying alert listener', error, { alertId: alert.id });
      }
    }
  }
}

export function getOAuthMonitor(config?: Partial<OAuthMonitorConfig>): OAuthMonitor {
  return OAuthMonitor.getInstance(config);
}

// ---------------------------------------------------------------------------------------------
// Environment detector

export type OAuthEnvironment = 'desktop' | 'electron' | 'headless' | 'web';

export interface EnvironmentCapabilities {
  environment: OAuthEnvironment;
  supportsPopupWindows: boolean;
  supportsSystemBrowser: boolean;
  supportsCallbackServer: boolean;
  supportsSecureStorage: boolean;
  recommendedOAuthFlow: 'system-browser' | 'popup' | 'redirect';
}

export class EnvironmentDetector {
  static detectEnvironment(): OAuthEnvironment {
    if (isDesktopApp()) return 'desktop';
    const proc = (globalThis as { process?: { versions?: { node?: string } } }).process;
    if (proc?.versions?.node) return 'headless';
    return 'web';
  }
  static isDesktop() {
    return EnvironmentDetector.detectEnvironment() === 'desktop';
  }
  static isWeb() {
    return EnvironmentDetector.detectEnvironment() === 'web';
  }
  static isElectron() {
    return EnvironmentDetector.detectEnvironment() === 'electron';
  }
  static isHeadless() {
    return EnvironmentDetector.detectEnvironment() === 'headless';
  }
  static supportsPopupWindows(): boolean {
    return EnvironmentDetector.isWebLike() ? typeof window !== 'undefined' && typeof window.open === 'function' : EnvironmentDetector.isElectron();
  }
  static supportsSystemBrowser(): boolean {
    return !EnvironmentDetector.isWebLike();
  }
  static supportsCallbackServer(): boolean {
    return !EnvironmentDetector.isWebLike();
  }
  static supportsSecureStorage(): boolean {
    if (!EnvironmentDetector.isWebLike()) return true;
    try {
      return typeof window !== 'undefined' && !!window.localStorage;
    } catch {
      return false;
    }
  }
  static getRecommendedOAuthFlow(): EnvironmentCapabilities['recommendedOAuthFlow'] {
    if (!EnvironmentDetector.isWebLike()) return 'system-browser';
    return EnvironmentDetector.supportsPopupWindows() ? 'popup' : 'redirect';
  }
  static getCapabilities(): EnvironmentCapabilities {
    return {
      environment: EnvironmentDetector.detectEnvironment(),
      supportsPopupWindows: EnvironmentDetector.supportsPopupWindows(),
      supportsSystemBrowser: EnvironmentDetector.supportsSystemBrowser(),
      supportsCallbackServer: EnvironmentDetector.supportsCallbackServer(),
      supportsSecureStorage: EnvironmentDetector.supportsSecureStorage(),
      recommendedOAuthFlow: EnvironmentDetector.getRecommendedOAuthFlow(),
    };
  }
  private static isWebLike(): boolean {
    return EnvironmentDetector.detectEnvironment() === 'web';
  }
}
