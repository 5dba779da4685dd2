// The interface's side of the native sign-in bridge: the shared engine, its desktop subclass that
// runs sign-ins inside native flows, the callback server over the native loopback listener, the
// browser launcher over the shell's open, and the sign-in announcements.
import { invoke, isDesktopApp, listen, messageOf, shell, type UnlistenFn, createLogger } from '../../platform';
import { DEFAULT_CALLBACK_SERVER_CONFIG, type CallbackServerConfig, type PartialOAuthConfig } from './config';
import {
  OAuthManager,
  type BrowserLauncher,
  type CallbackServer,
  type OAuthCallbackResult,
  type OAuthFlowResult,
} from './OAuthManager';
import type { OAuthTokenSet } from './tokenStorage';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

const FLOW_LIMIT_MS = 300_000;

/** The native token record. */
export interface OAuthTokens {
  access_token: string;
  refresh_token?: string | null;
  expires_at?: string | null;
  scope?: string | null;
  token_type: string;
}

/** The native flow result. */
export interface OAuthResult {
  success: boolean;
  provider: string;
  tokens?: OAuthTokens | null;
  error?: string | null;
  error_description?: string | null;
}

export function convertDesktopTokens(t: OAuthTokens): OAuthTokenSet {
  const set: OAuthTokenSet = {
    accessToken: t.access_token,
    expiresAt: new Date(t.expires_at ?? NaN),
    tokenType: t.token_type,
  };
  if (t.refresh_token) set.refreshToken = t.refresh_token;
  if (t.scope) set.scope = t.scope;
  return set;
}

export function convertToDesktopTokens(t: OAuthTokenSet): OAuthTokens {
  const out: OAuthTokens = { access_token: t.accessToken, token_type: t.tokenType };
  if (t.refreshToken) out.refresh_token = t.refreshToken;
  if (!Number.isNaN(t.expiresAt.getTime())) out.expires_at = t.expiresAt.toISOString();
  if (t.scope) out.scope = t.scope;
  return out;
}

function toNativeResult(r: OAuthFlowResult): OAuthResult {
  const out: OAuthResult = { success: r.success, provider: r.provider };
  if (r.tokens) out.tokens = convertToDesktopTokens(r.tokens);
  if (r.error) out.error = r.error;
  if (r.errorDescription) out.error_description = r.errorDescription;
  return out;
}

function fromNativeResult(r: OAuthResult): OAuthFlowResult {
  const out: OAuthFlowResult = { success: r.success, provider: r.provider };
  if (r.tokens) out.tokens = convertDesktopTokens(r.tokens);
  if (r.error) out.error = r.error;
  if (r.error_description) out.errorDescription = r.error_description;
  return out;
}

// ---------------------------------------------------------------------------------------------

export class DesktopOAuthBridge {
  eventListeners: UnlistenFn[] = [];
  flowCallbacks = new Map<string, { resolve: (r: OAuthFlowResult) => void; reject: (e: Error) => void }>();
  private readonly log = createLogger('DesktopOAuthBridge');
  private ready: Promise<void>;

  constructor() {
    this.ready = this.subscribe();
  }

  private async subscribe(): Promise<void> {
    if (!isDesktopApp()) return;
    try {
      this.eventListeners.push(await listen('oauth-flow-started', (e) => this.log.log('Flow started', e.payload)));
      this.eventListeners.push(
        await listen<{ flow_id?: string; result?: OAuthResult }>('oauth-flow-completed', (e) => this.onCompleted(e.payload)),
      );
      this.eventListeners.push(
        await listen<{ flow_id?: string | null; error?: string; error_description?: string | null }>('oauth-error', (e) =>
          this.onError(e.payload),
        ),
      );
    } catch (error) {
      this.log.error('Failed to subscribe to OAuth events', error);
    }
  }

  private onCompleted(payload: { flow_id?: string; result?: OAuthResult }): void {
    const id = payload?.flow_id;
    const waiting = id ? this.flowCallbacks.get(id) : undefined;
    if (!id || !waiting) return;
    this.flowCallbacks.delete(id);
    const result = fromNativeResult(payload.result ?? { success: false, provider: '' });
    if (result.success) waiting.resolve(result);
    else waiting.reject(new Error(result.error || 'OAuth authentication failed'));
  }

  private onError(payload: { flow_id?: string | null; error?: string; error_description?: string | null }): void {
    this.log.warn('OAuth error event', payload?.error);
    const id = payload?.flow_id;
    const waiting = id ? this.flowCallbacks.get(id) : undefined;
    if (!id || !waiting) return;
    this.flowCallbacks.delete(id);
    waiting.reject(new Error(payload.error_description || payload.error || 'OAuth authentication failed'));
  }

  private checkDesktopAvailability(): void {
    if (!isDesktopApp()) throw new Error('Desktop OAuth bridge not available in this environment');
  }

  async authenticate(provider: string, forceReauth = false): Promise<OAuthFlowResult> {
    this.checkDesktopAvailability();
    await this.ready;
    let flowId: string;
    try {
      flowId = await invoke<string>('oauth_authenticate', { request: { provider, force_reauth: forceReauth } });
    } catch (error) {
      throw new Error(`Failed to initiate OAuth authentication: ${messageOf(error)}`);
    }
    return new Promise<OAuthFlowResult>((resolve, reject) => {
      const timer = setTimeout(() => {
        if (this.flowCallbacks.delete(flowId)) reject(new Error('OAuth authentication timed out'));
      }, FLOW_LIMIT_MS);
      this.flowCallbacks.set(flowId, {
        resolve: (r) => {
          clearTimeout(timer);
          resolve(r);
        },
        reject: (e) => {
          clearTimeout(timer);
          reject(e);
        },
      });
    });
  }

  private async quietly<T>(what: string, fallback: T, run: () => Promise<T>): Promise<T> {
    this.checkDesktopAvailability();
    try {
      return await run();
    } catch (error) {
      this.log.error(`${what} failed`, messageOf(error));
      return fallback;
    }
  }

  getStatus(provider: string): Promise<boolean> {
    return this.quietly('getStatus', false, async () => {
      const s = await invoke<{ is_authenticated?: boolean }>('oauth_get_status', { provider });
      return !!s?.is_authenticated;
    });
  }

  getAllStatus(): Promise<Record<string, boolean>> {
    return this.quietly('getAllStatus', {}, async () => {
      const list = await invoke<Array<{ provider: string; is_authenticated: boolean }>>('oauth_get_all_status');
      const out: Record<string, boolean> = {};
      for (const s of list ?? []) out[s.provider] = s.is_authenticated;
      return out;
    });
  }

  async logout(provider: string, revokeTokens = false): Promise<void> {
    this.checkDesktopAvailability();
    try {
      await invoke('oauth_logout', { request: { provider, revoke_tokens: revokeTokens } });
    } catch (error) {
      throw new Error(`Failed to logout from ${provider}: ${messageOf(error)}`);
    }
  }

  getProviders(): Promise<string[]> {
    return this.quietly('getProviders', [] as string[], async () => {
      const list = await invoke<Array<{ name: string; enabled: boolean }>>('oauth_get_providers');
      return (list ?? []).filter((p) => p.enabled).map((p) => p.name);
    });
  }

  refreshTokens(provider: string): Promise<boolean> {
    return this.quietly('refreshTokens', false, () => invoke<boolean>('oauth_refresh_tokens', { provider }));
  }

  getFlowStatus(flowId: string): Promise<string | null> {
    return this.quietly('getFlowStatus', null, () => invoke<string | null>('oauth_get_flow_status', { flowId }));
  }

  updateFlowStatus(flowId: string, status: string): Promise<void> {
    return this.quietly('updateFlowStatus', undefined, async () => {
      await invoke('oauth_update_flow_status', { flowId, status });
    });
  }

  completeFlow(flowId: string, result: OAuthFlowResult): Promise<void> {
    return this.quietly('completeFlow', undefined, async () => {
      await invoke('oauth_complete_flow', { flowId, result: toNativeResult(result) });
    });
  }

  handleError(flowId: string, error: string, errorDescription?: string): Promise<void> {
    return this.quietly('handleError', undefined, async () => {
      await invoke('oauth_handle_error', { flowId, error, errorDescription: errorDescription ?? null });
    });
  }

  getLastError(): Promise<string | null> {
    return this.quietly('getLastError', null, () => invoke<string | null>('oauth_get_last_error'));
  }

  clearErrors(): Promise<void> {
    return this.quietly('clearErrors', undefined, async () => {
      await invoke('oauth_clear_errors');
    });
  }

  validateConfig(): Promise<boolean> {
    return this.quietly('validateConfig', false, () => invoke<boolean>('oauth_validate_config'));
  }

  getConfigStatus(): Promise<Record<string, unknown>> {
    return this.quietly('getConfigStatus', {}, () => invoke<Record<string, unknown>>('oauth_get_config_status'));
  }
}

export const desktopOAuthBridge = new DesktopOAuthBridge();

// ---------------------------------------------------------------------------------------------

export class DesktopCallbackServer implements CallbackServer {
  config: CallbackServerConfig;
  unlisten: UnlistenFn | null = null;
  isRunning = false;
  private cancelWait: (() => void) | null = null;

  constructor(config: Partial<CallbackServerConfig> = {}) {
    this.config = { ...DEFAULT_CALLBACK_SERVER_CONFIG, ...config };
  }

  async start(options: { port?: number; portRange?: [number, number] } = {}): Promise<string> {
    if (this.isRunning) return `http://localhost:${this.config.port}/callback`;
    const range = options.portRange ?? this.config.portRange;
    const first = options.port ?? range[0];
    const last = options.port ?? range[1];
    let lastFailure: unknown;
    for (let port = first; port <= last; port++) {
      try {
        const address = await invoke<string>('oauth_start_server', { port });
        this.config.port = port;
        this.isRunning = true;
        return address;
      } catch (error) {
        consoleLine.warn(`[DesktopCallbackServer] Failed to start server on port ${port}:`, error);
        lastFailure = error;
      }
    }
    consoleLine.error('[DesktopCallbackServer] Failed to start server on any port:', lastFailure);
    throw new Error(`Failed to start OAuth server on ports ${first}-${last}: ${messageOf(lastFailure)}`);
  }

  async waitForCallback(timeoutMs?: number): Promise<OAuthCallbackResult> {
    if (!this.isRunning) throw new Error('Callback server is not running');
    return new Promise<OAuthCallbackResult>((resolve) => {
      const subs: UnlistenFn[] = [];
      let done = false;
      const finish = (result: OAuthCallbackResult) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        for (const u of subs) u();
        if (this.cancelWait === cancel) this.cancelWait = null;
        this.unlisten = null;
        resolve(result);
      };
      const cancel = () => finish({ success: false, error: 'callback_failed', errorDescription: 'Callback server stopped' });
      this.cancelWait = cancel;
      const timer = setTimeout(
        () => finish({ success: false, error: 'timeout', errorDescription: 'Waiting for callback timed out' }),
        timeoutMs ?? this.config.timeout,
      );
      const add = (u: UnlistenFn) => (done ? u() : subs.push(u));
      void listen<Record<string, string | undefined>>('oauth-server-callback', (e) => {
        const p = e.payload ?? {};
        if (p.code) finish({ success: true, code: p.code, state: p.state });
        else if (p.error) {
          const r: OAuthCallbackResult = { success: false, error: p.error, errorDescription: p.error_description ?? '' };
          if (p.state) r.state = p.state;
          finish(r);
        } else finish({ success: false, error: 'callback_failed', errorDescription: 'Received callback without code or error' });
      }).then((u) => {
        add(u);
        if (!done) this.unlisten = u;
      });
      void listen('oauth-server-error', (e) => consoleLine.error('[DesktopCallbackServer] Server error:', e.payload)).then(add);
    });
  }

  async stop(): Promise<void> {
    this.isRunning = false;
    if (this.unlisten) {
      this.unlisten = null;
    }
    this.cancelWait?.();
  }
}

export class DesktopBrowserLauncher implements BrowserLauncher {
  async openUrl(url: string): Promise<void> {
    if (!url) throw new Error('Invalid URL provided');
    try {
      await shell.openUrl(url);
    } catch (error) {
      consoleLine.error('[DesktopBrowserLauncher] Failed to open URL:', error);
      throw new Error(`Failed to open browser: ${messageOf(error)}`);
    }
  }
}

// ---------------------------------------------------------------------------------------------

export type OAuthNotificationType =
  | 'auth_started'
  | 'auth_success'
  | 'auth_failed'
  | 'token_refreshed'
  | 'token_expired'
  | 'logout_success'
  | 'config_error';

export interface OAuthNotification {
  type: OAuthNotificationType;
  provider: string;
  title: string;
  message: string;
  isError: boolean;
  requiresAction: boolean;
  actionText?: string;
  actionCallback?: () => void;
}

const DISPLAY_NAMES: Record<string, string> = {
  google: 'Google Drive',
  dropbox: 'Dropbox',
  onedrive: 'OneDrive',
  github: 'GitHub',
};

// The desktop notification channel: the shell has none, so these only write console lines.
const desktopNotifications = {
  async isPermissionGranted() {
    consoleLine.log('[Desktop Stub] Checking notification permission');
    return true;
  },
  async requestPermission() {
    consoleLine.log('[Desktop Stub] Requesting notification permission');
    return 'granted';
  },
  async sendNotification(n: { title: string; body: string; icon: string }) {
    consoleLine.log('[Desktop Stub] Notification sent:', n);
  },
};

export class OAuthNotificationService {
  private static instance: OAuthNotificationService | undefined;
  permissionGranted = false;
  notificationQueue: OAuthNotification[] = [];

  constructor() {
    void this.initializeNotifications();
  }

  static getInstance(): OAuthNotificationService {
    if (!OAuthNotificationService.instance) OAuthNotificationService.instance = new OAuthNotificationService();
    return OAuthNotificationService.instance;
  }

  async initializeNotifications(): Promise<void> {
    if (!isDesktopApp()) {
      consoleLine.warn('Desktop notification notifications disabled (not in desktop environment)');
      return;
    }
    try {
      this.permissionGranted = await desktopNotifications.isPermissionGranted();
      if (!this.permissionGranted) this.permissionGranted = (await desktopNotifications.requestPermission()) === 'granted';
      await this.flushQueue();
    } catch (error) {
      consoleLine.error('Failed to initialize OAuth notifications:', error);
    }
  }

  private async flushQueue(): Promise<void> {
    if (!this.permissionGranted) return;
    const queued = this.notificationQueue.splice(0);
    for (const n of queued) await this.sendSystemNotification(n);
  }

  async sendSystemNotification(n: OAuthNotification): Promise<void> {
    if (!isDesktopApp()) {
      consoleLine.log(`OAuth Notification: ${n.title} - ${n.message}`);
      return;
    }
    if (!this.permissionGranted) {
      this.notificationQueue.push(n);
      return;
    }
    try {
      await desktopNotifications.sendNotification({ title: n.title, body: n.message, icon: n.isError ? 'error' : 'info' });
    } catch (error) {
      consoleLine.error('Failed to send system notification:', error);
    }
  }

  getProviderDisplayName(provider: string): string {
    return DISPLAY_NAMES[provider.toLowerCase()] ?? provider.charAt(0).toUpperCase() + provider.slice(1);
  }

  private action(type: string, provider: string) {
    return () => window.dispatchEvent(new CustomEvent(type, { detail: { provider } }));
  }

  private send(n: Omit<OAuthNotification, 'provider'>, provider: string) {
    return this.sendSystemNotification({ ...n, provider });
  }

  notifyAuthStarted(p: string) {
    const name = this.getProviderDisplayName(p);
    return this.send(
      { type: 'auth_started', title: 'Authentication Started', message: `Connecting to ${name}. Please complete authentication in your browser.`, isError: false, requiresAction: false },
      p,
    );
  }

  notifyAuthSuccess(p: string, _result?: OAuthFlowResult) {
    const name = this.getProviderDisplayName(p);
    return this.send(
      { type: 'auth_success', title: 'Authentication Successful', message: `Successfully connected to ${name}. Cloud features are now available.`, isError: false, requiresAction: false },
      p,
    );
  }

  notifyAuthFailed(p: string, error?: string, errorDescription?: string) {
    const name = this.getProviderDisplayName(p);
    const detail = errorDescription || error || 'Authentication failed';
    return this.send(
      {
        type: 'auth_failed',
        title: 'Authentication Failed',
        message: `Failed to connect to ${name}: ${detail}`,
        isError: true,
        requiresAction: true,
        actionText: 'Retry',
        actionCallback: this.action('oauth-retry-requested', p),
      },
      p,
    );
  }

  notifyTokenRefreshed(p: string) {
    const name = this.getProviderDisplayName(p);
    return this.send(
      { type: 'token_refreshed', title: 'Authentication Refreshed', message: `${name} authentication has been refreshed automatically.`, isError: false, requiresAction: false },
      p,
    );
  }

  notifyTokenExpired(p: string, requiresReauth = true) {
    const name = this.getProviderDisplayName(p);
    return this.send(
      {
        type: 'token_expired',
        title: 'Authentication Expired',
        message: requiresReauth
          ? `${name} authentication has expired. Please sign in again to continue using cloud features.`
          : `${name} authentication has expired but will be refreshed automatically.`,
        isError: true,
        requiresAction: requiresReauth,
        ...(requiresReauth ? { actionText: 'Sign In Again', actionCallback: this.action('oauth-reauth-requested', p) } : {}),
      },
      p,
    );
  }

  notifyLogoutSuccess(p: string) {
    const name = this.getProviderDisplayName(p);
    return this.send(
      { type: 'logout_success', title: 'Disconnected Successfully', message: `Successfully disconnected from ${name}.`, isError: false, requiresAction: false },
      p,
    );
  }

  notifyConfigError(p: string, error: string) {
    const name = this.getProviderDisplayName(p);
    return this.send(
      {
        type: 'config_error',
        title: 'Configuration Error',
        message: `${name} configuration error: ${error}`,
        isError: true,
        requiresAction: true,
        actionText: 'Check Settings',
        actionCallback: this.action('oauth-config-requested', p),
      },
      p,
    );
  }

  notifyCustom(p: string, title: string, message: string, isError = false, actionText?: string, actionCallback?: () => void) {
    return this.send({ type: 'auth_started', title, message, isError, requiresAction: !!actionText, actionText, actionCallback }, p);
  }

  isNotificationSupported(): boolean {
    return this.permissionGranted;
  }

  async requestNotificationPermission(): Promise<boolean> {
    if (!isDesktopApp()) return false;
    try {
      this.permissionGranted = (await desktopNotifications.requestPermission()) === 'granted';
      await this.flushQueue();
      return this.permissionGranted;
    } catch (error) {
      consoleLine.error('Failed to request notification permission:', error);
      return false;
    }
  }

  clearNotificationQueue(): void {
    this.notificationQueue = [];
  }
}

export const oauthNotifications = OAuthNotificationService.getInstance();

// ---------------------------------------------------------------------------------------------

export interface DesktopOAuthOptions extends PartialOAuthConfig {}

export class DesktopOAuthManager extends OAuthManager {
  desktopBridge = desktopOAuthBridge;
  eventListeners: UnlistenFn[] = [];
  isInitialized = false;
  private readonly log = createLogger('DesktopOAuthManager');
  private setup: Promise<void> | null = null;
  private pendingDesktopSignIns = new Map<string, Promise<OAuthFlowResult>>();
  private announcedRefreshes = new Map<string, Promise<boolean>>();

  constructor(options: DesktopOAuthOptions = {}) {
    super(options);
    this.callbackServer = new DesktopCallbackServer(options.callbackServer ?? {});
    this.browserLauncher = new DesktopBrowserLauncher();
    void this.initializeDesktopIntegration();
  }

  static isDesktopEnvironment(): boolean {
    return isDesktopApp();
  }

  getDesktopBridge(): DesktopOAuthBridge {
    return this.desktopBridge;
  }

  initializeDesktopIntegration(): Promise<void> {
    this.setup ??= this.setupDesktopEventHandlers().finally(() => {
      this.isInitialized = true;
    });
    return this.setup;
  }

  private async ready(): Promise<void> {
    if (!this.isInitialized) await this.initializeDesktopIntegration();
  }

  async setupDesktopEventHandlers(): Promise<void> {
    if (!isDesktopApp()) {
      this.log.warn('Desktop environment not detected; no OAuth event handlers set up');
      return;
    }
    const handlers: Array<[string, (payload: Record<string, unknown>) => unknown]> = [
      ['oauth-flow-started', (p) => this.onFlowStarted(String(p.flow_id ?? ''), String(p.provider ?? ''))],
      ['oauth-status-requested', async (p) => this.log.log('Status', p.provider, await super.isAuthenticated(String(p.provider)))],
      ['oauth-all-status-requested', async () => this.log.log('All status', await super.getAuthenticationStatus())],
      [
        'oauth-logout-requested',
        async (p) => {
          await super.logout(String(p.provider));
          await oauthNotifications.notifyLogoutSuccess(String(p.provider));
        },
      ],
      ['oauth-providers-requested', () => this.log.log('Providers', this.getRegisteredProviders())],
      [
        'oauth-refresh-requested',
        async (p) => {
          const provider = String(p.provider);
          let ok = false;
          try {
            // The echo of this manager's own announcement joins that refresh instead of starting one.
            const own = this.announcedRefreshes.get(provider);
            ok = own ? await own : await super.refreshTokens(provider);
          } catch {
            ok = false;
          }
          if (ok) await oauthNotifications.notifyTokenRefreshed(provider);
          else await oauthNotifications.notifyTokenExpired(provider, true);
        },
      ],
      ['oauth-config-validation-requested', () => this.log.log('Config valid', Object.keys(this.getConfigManager().getConfig().providers).length > 0)],
      [
        'oauth-config-status-requested',
        () => {
          const status: Record<string, boolean> = {};
          for (const [name, p] of Object.entries(this.getConfigManager().getConfig().providers)) status[name] = p.enabled && !!p.clientId;
          this.log.log('Config status', status);
        },
      ],
    ];
    for (const [event, handler] of handlers) {
      try {
        this.eventListeners.push(
          await listen<Record<string, unknown>>(event, (e) => {
            void Promise.resolve()
              .then(() => handler(e.payload ?? {}))
              .catch((error) => this.log.error(`Handler of ${event} failed`, messageOf(error)));
          }),
        );
      } catch (error) {
        this.log.error(`Failed to subscribe to ${event}`, messageOf(error));
        return;
      }
    }
  }

  /** The body of a native flow: the engine's own sign-in, reported back to the native side. */
  private async onFlowStarted(flowId: string, provider: string): Promise<void> {
    try {
      await oauthNotifications.notifyAuthStarted(provider);
      const result = await super.authenticate(provider);
      if (result.success) await oauthNotifications.notifyAuthSuccess(provider, result);
      else await oauthNotifications.notifyAuthFailed(provider, result.error || 'Authentication failed', result.errorDescription);
      await this.desktopBridge.completeFlow(flowId, result);
    } catch (error) {
      const message = messageOf(error, 'Unknown error');
      await oauthNotifications.notifyAuthFailed(provider, 'authentication_failed', message);
      await this.desktopBridge.handleError(flowId, 'authentication_failed', message);
    }
  }

  /**
   * Signs in through a native flow; when that path fails in any way, runs the engine's own sign-in
   * once more directly. Overlapping requests for one provider join the one in progress.
   */
  authenticate(provider: string): Promise<OAuthFlowResult> {
    const pending = this.pendingDesktopSignIns.get(provider);
    if (pending) return pending;
    const run = this.signInThroughBridge(provider).finally(() => this.pendingDesktopSignIns.delete(provider));
    this.pendingDesktopSignIns.set(provider, run);
    return run;
  }

  private async signInThroughBridge(provider: string): Promise<OAuthFlowResult> {
    await this.ready();
    try {
      return await this.desktopBridge.authenticate(provider, false);
    } catch (error) {
      this.log.warn('Native sign-in flow failed; signing in directly', messageOf(error));
      return super.authenticate(provider);
    }
  }

  async getAuthenticationStatus(): Promise<Record<string, boolean>> {
    await this.ready();
    try {
      return await this.desktopBridge.getAllStatus();
    } catch (error) {
      this.log.warn('getAllStatus failed', messageOf(error));
      return super.getAuthenticationStatus();
    }
  }

  /** Announces the logout to the native side and removes the stored tokens before returning. */
  async logout(provider: string): Promise<void> {
    await this.ready();
    try {
      await this.desktopBridge.logout(provider, false);
    } catch (error) {
      this.log.warn('Native logout failed', messageOf(error));
    }
    await super.logout(provider);
  }

  /** Announces the refresh and answers its real outcome (the handler joins the same refresh). */
  async refreshTokens(provider: string): Promise<boolean> {
    await this.ready();
    const outcome = super.refreshTokens(provider);
    this.announcedRefreshes.set(provider, outcome);
    try {
      await this.desktopBridge.refreshTokens(provider);
    } catch (error) {
      this.log.warn('Native refresh announcement failed', messageOf(error));
    }
    try {
      return await outcome;
    } finally {
      if (this.announcedRefreshes.get(provider) === outcome) this.announcedRefreshes.delete(provider);
    }
  }

  async validateDesktopConfig(): Promise<boolean> {
    await this.ready();
    try {
      return await this.desktopBridge.validateConfig();
    } catch (error) {
      this.log.error('validateConfig failed', messageOf(error));
      return false;
    }
  }

  async getDesktopConfigStatus(): Promise<Record<string, unknown>> {
    await this.ready();
    try {
      return await this.desktopBridge.getConfigStatus();
    } catch (error) {
      this.log.error('getConfigStatus failed', messageOf(error));
      return {};
    }
  }

  async handleDesktopError(flowId: string, error: string, errorDescription?: string): Promise<void> {
    try {
      await this.desktopBridge.handleError(flowId, error, errorDescription);
    } catch (e) {
      this.log.error('handleError failed', messageOf(e));
    }
  }
}

function createOAuthManager(options: DesktopOAuthOptions): OAuthManager {
  return DesktopOAuthManager.isDesktopEnvironment() ? new DesktopOAuthManager(options) : new OAuthManager(options);
}

let shared: OAuthManager | null = null;

/** The one engine every storage provider signs in through. */
export function getSharedOAuthManager(): OAuthManager {
  if (shared) {
    consoleLine.log('[SharedOAuthManager] Reusing existing OAuth manager instance');
    return shared;
  }
  consoleLine.log('[SharedOAuthManager] Creating new shared OAuth manager instance');
  shared = createOAuthManager({ providers: {} });
  return shared;
}
