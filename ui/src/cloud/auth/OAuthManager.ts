// The OAuth engine: authorization-code sign-ins with PKCE, state checks, token storage, validation
// and refresh. Two exchangeable seams reach the outside world: a callback server that receives the
// provider's redirect and a browser launcher that shows the consent page.
import CryptoJS from 'crypto-js';
import { sha256 } from '@noble/hashes/sha2';
import {
  DEFAULT_CALLBACK_SERVER_CONFIG,
  DEFAULT_SECURITY_CONFIG,
  OAuthConfigManager,
  type CallbackServerConfig,
  type OAuthSecurityConfig,
  type PartialOAuthConfig,
} from './config';
import { OAuthErrorHandler, isOAuthError, type OAuthError } from './errors';
import { generateFlowId, getOAuthLogger, getOAuthMonitor, type OAuthLogger, type OAuthMonitor } from './logging';
import { OAuthProviderFactory, type OAuthProvider } from './providers';
import { OAuthTokenStorage, type OAuthTokenSet } from './tokenStorage';
import { createLogger, messageOf } from '../../platform';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

export interface OAuthAuthState {
  provider: string;
  state: string;
  codeVerifier: string;
  codeChallenge: string;
  redirectUri: string;
  startTime: Date;
  isActive: boolean;
}

export interface OAuthCallbackResult {
  success: boolean;
  code?: string;
  state?: string;
  error?: string;
  errorDescription?: string;
}

export interface OAuthFlowResult {
  success: boolean;
  provider: string;
  tokens?: OAuthTokenSet;
  error?: string;
  errorDescription?: string;
}

export interface OAuthRefreshResult {
  success: boolean;
  error?: string;
  requiresReauth?: boolean;
}

export interface CallbackServer {
  start(): Promise<string>;
  waitForCallback(): Promise<OAuthCallbackResult>;
  stop(): Promise<void>;
}

export interface BrowserLauncher {
  openUrl(url: string): Promise<void>;
}

// ---------------------------------------------------------------------------------------------
// PKCE and state values

const URL_SAFE = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

export function randomBytes(n: number): Uint8Array {
  const out = new Uint8Array(n);
  if (globalThis.crypto?.getRandomValues) {
    globalThis.crypto.getRandomValues(out);
    return out;
  }
  const words = CryptoJS.lib.WordArray.random(n).words;
  for (let i = 0; i < n; i++) out[i] = (words[i >>> 2] >>> (24 - (i % 4) * 8)) & 0xff;
  return out;
}

export function sha256Bytes(text: string): Uint8Array {
  return sha256(new TextEncoder().encode(text));
}

export function base64UrlEncode(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function randomUrlSafeString(n: number): string {
  const bytes = randomBytes(n);
  let out = '';
  for (const b of bytes) out += URL_SAFE[b % 64];
  return out;
}

export class OAuthStateManager {
  activeStates = new Map<string, OAuthAuthState>();
  securityConfig: OAuthSecurityConfig;

  constructor(securityConfig?: OAuthSecurityConfig) {
    this.securityConfig = securityConfig ?? { ...DEFAULT_SECURITY_CONFIG };
  }

  generateState(): string {
    return randomUrlSafeString(32);
  }

  generatePKCE(): { codeVerifier: string; codeChallenge: string } {
    const codeVerifier = randomUrlSafeString(64);
    const codeChallenge = this.securityConfig.pkceMethod === 'S256' ? base64UrlEncode(sha256Bytes(codeVerifier)) : codeVerifier;
    return { codeVerifier, codeChallenge };
  }

  createAuthState(provider: string, redirectUri: string): OAuthAuthState {
    const { codeVerifier, codeChallenge } = this.generatePKCE();
    const record: OAuthAuthState = {
      provider,
      state: this.generateState(),
      codeVerifier,
      codeChallenge,
      redirectUri,
      startTime: new Date(),
      isActive: true,
    };
    this.activeStates.set(record.state, record);
    this.cleanupExpiredStates();
    return record;
  }

  /** Consumes a state: each passes at most once, and not after it expired. */
  validateState(state: string | undefined): OAuthAuthState | null {
    if (!state) return null;
    const record = this.activeStates.get(state);
    if (!record) return null;
    this.activeStates.delete(state);
    if (Date.now() - record.startTime.getTime() > this.securityConfig.stateExpiration) return null;
    record.isActive = false;
    return record;
  }

  cleanupExpiredStates(): void {
    const now = Date.now();
    for (const [key, record] of this.activeStates) {
      if (now - record.startTime.getTime() > this.securityConfig.stateExpiration) this.activeStates.delete(key);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Browser versions of the seams: the browser build signs in through pop-ups of its own.

export class BrowserCallbackServer implements CallbackServer {
  constructor(readonly config: CallbackServerConfig = { ...DEFAULT_CALLBACK_SERVER_CONFIG }) {}
  async start(): Promise<string> {
    throw new Error('CallbackServer is not available in browser environment. Use desktop OAuth commands instead.');
  }
  async waitForCallback(): Promise<OAuthCallbackResult> {
    throw new Error('CallbackServer is not available in browser environment. Use desktop OAuth commands instead.');
  }
  async stop(): Promise<void> {}
}

export class BrowserLauncherStub implements BrowserLauncher {
  async openUrl(url: string): Promise<void> {
    return this.launchBrowser(url);
  }
  async launchBrowser(_url: string): Promise<void> {
    throw new Error('BrowserLauncher is not available in browser environment. Use desktop shell commands instead.');
  }
  isSupported(): boolean {
    return false;
  }
  getPlatform(): string {
    return 'browser';
  }
}

// ---------------------------------------------------------------------------------------------
// The engine

const CALLBACK_WAIT_MS = 300_000;
const START_LIMIT_MS = 30_000;
const EXCHANGE_LIMIT_MS = 30_000;

export class OAuthManager {
  providers = new Map<string, OAuthProvider>();
  callbackServer: CallbackServer;
  browserLauncher: BrowserLauncher;
  tokenStorage: OAuthTokenStorage;
  stateManager: OAuthStateManager;
  configManager: OAuthConfigManager;
  currentAuthState: OAuthAuthState | null = null;
  logger: OAuthLogger;
  monitor: OAuthMonitor;
  /** Sign-ins run one after another: the callback server and the sign-in state are single. */
  private signInChain: Promise<unknown> = Promise.resolve();
  /** A sign-in asked for while one for the same provider is queued or running joins it. */
  private pendingSignIns = new Map<string, Promise<OAuthFlowResult>>();
  /** One refresh per provider at a time, shared by every caller. */
  private pendingRefreshes = new Map<string, Promise<OAuthRefreshResult>>();

  constructor(config?: PartialOAuthConfig) {
    this.configManager = new OAuthConfigManager(config);
    this.logger = getOAuthLogger();
    this.monitor = getOAuthMonitor();
    this.callbackServer = new BrowserCallbackServer(this.configManager.getCallbackServerConfig());
    this.browserLauncher = new BrowserLauncherStub();
    this.tokenStorage = new OAuthTokenStorage();
    this.stateManager = new OAuthStateManager(this.configManager.getSecurityConfig());
    this.initializeProvidersFromConfig();
    const cb = this.configManager.getCallbackServerConfig();
    this.logger.info('provider_registered', 'OAuth Manager initialized', {
      providersCount: this.providers.size,
      callbackConfig: { host: cb.host, portRange: cb.portRange },
    });
  }

  registerProvider(provider: OAuthProvider): void {
    if (!provider?.name || !provider.clientId) {
      this.logger.error('provider_registered', 'Failed to register provider - missing required fields', undefined, {
        hasName: !!provider?.name,
        hasClientId: !!provider?.clientId,
        providerName: provider?.name || 'unknown',
      });
      throw new Error('Provider must have a name and clientId');
    }
    this.providers.set(provider.name, provider);
    this.logger.info(
      'provider_registered',
      'OAuth provider registered successfully',
      { displayName: provider.displayName, scope: provider.scope, totalProviders: this.providers.size },
      provider.name,
    );
  }

  getProvider(name: string): OAuthProvider | undefined {
    return this.providers.get(name);
  }

  getRegisteredProviders(): string[] {
    return [...this.providers.keys()];
  }

  getConfigManager(): OAuthConfigManager {
    return this.configManager;
  }

  updateConfig(partial: PartialOAuthConfig): void {
    const current = this.configManager.getConfig();
    this.configManager = new OAuthConfigManager({
      providers: partial.providers ?? current.providers,
      callbackServer: partial.callbackServer ?? current.callbackServer,
      security: partial.security ?? current.security,
      environment: partial.environment ?? current.environment,
    });
    this.callbackServer = new BrowserCallbackServer(this.configManager.getCallbackServerConfig());
    this.stateManager = new OAuthStateManager(this.configManager.getSecurityConfig());
    this.initializeProvidersFromConfig();
  }

  initializeProvidersFromConfig(): void {
    this.providers.clear();
    const built = OAuthProviderFactory.createProvidersFromConfig(this.configManager.getConfig().providers);
    for (const [name, adapter] of built) this.providers.set(name, adapter);
  }

  /**
   * Signs in to a provider. Sign-ins run one at a time; a second request for a provider whose
   * sign-in is queued or running joins that one. Never fails: the result says what happened.
   */
  authenticate(providerName: string): Promise<OAuthFlowResult> {
    const pending = this.pendingSignIns.get(providerName);
    if (pending) return pending;
    const run = this.signInChain.then(() => this.runSignIn(providerName));
    this.signInChain = run.catch(() => undefined);
    this.pendingSignIns.set(providerName, run);
    void run.finally(() => {
      if (this.pendingSignIns.get(providerName) === run) this.pendingSignIns.delete(providerName);
    });
    return run;
  }

  private fail(provider: string, error: string, errorDescription: string, t0: number, failure?: unknown): OAuthFlowResult {
    this.monitor.recordAuthAttempt(provider, false, Date.now() - t0, failure);
    return { success: false, provider, error, errorDescription };
  }

  private async runSignIn(name: string): Promise<OAuthFlowResult> {
    const t0 = Date.now();
    const flowId = generateFlowId();
    const timer = `auth_${flowId}`;
    const log = this.logger;
    log.startTiming(timer, 'flow_initiated');
    log.info('flow_initiated', 'Starting OAuth authentication flow', { providerName: name }, name, flowId);

    const adapter = this.providers.get(name);
    if (!adapter) {
      log.error(
        'authentication_failed',
        `Provider not found: ${name}`,
        OAuthErrorHandler.createError('provider_not_found', `OAuth provider '${name}' is not registered`),
        { availableProviders: this.getRegisteredProviders() },
        name,
        flowId,
      );
      return this.fail(name, 'provider_not_found', 'The authentication provider is not available.', t0);
    }

    try {
      log.debug('callback_server_started', 'Starting callback server', undefined, name, flowId);
      const authState = await OAuthErrorHandler.withTimeout(() => this.initiateFlow(adapter), START_LIMIT_MS, () =>
        this.cleanup(),
      );
      this.currentAuthState = authState;
      log.info(
        'state_generated',
        'OAuth state and PKCE parameters generated',
        { redirectUri: authState.redirectUri, stateLength: authState.state.length, codeVerifierLength: authState.codeVerifier.length },
        name,
        flowId,
      );

      const url = adapter.buildAuthUrl(authState.redirectUri, authState.state, authState.codeChallenge);
      log.debug('browser_launched', 'Opening system browser for authentication', { authUrlLength: url.length }, name, flowId);
      try {
        await this.browserLauncher.openUrl(url);
        log.info('browser_launched', 'System browser launched successfully', undefined, name, flowId);
      } catch (failure) {
        const message = messageOf(failure, 'Browser launch failed');
        const userText = `Unable to open your web browser. Please copy this URL and open it manually: ${url}`;
        const error = OAuthErrorHandler.createError('browser_launch_failed', message, failure, userText);
        log.error('authentication_failed', 'Failed to launch system browser', error, { authUrlLength: url.length }, name, flowId);
        log.endTiming(timer, name, flowId);
        return this.fail(name, 'browser_launch_failed', userText, t0, error);
      }

      log.info('callback_received', 'Waiting for OAuth callback from browser', { timeoutMs: CALLBACK_WAIT_MS }, name, flowId);
      const callback = await OAuthErrorHandler.withTimeout(() => this.callbackServer.waitForCallback(), CALLBACK_WAIT_MS, () =>
        this.cleanup(),
      );

      if (!callback.success) {
        // An error redirect that names a state must belong to this sign-in, like a success.
        if (callback.state) this.checkState(callback.state, name, flowId, callback.code?.length ?? 0);
        const cancelled = OAuthErrorHandler.detectUserCancellation(callback.error ?? 'callback_failed');
        if (cancelled) {
          log.warn(
            'authentication_failed',
            'User cancelled authentication',
            { error: callback.error, errorDescription: callback.errorDescription },
            name,
            flowId,
          );
          log.endTiming(timer, name, flowId);
          return this.fail(name, 'user_cancelled', 'Authentication was cancelled. You can try again when ready.', t0, cancelled);
        }
        if (callback.error) {
          const e = OAuthErrorHandler.parseOAuthError(callback.error, callback.errorDescription);
          log.error(
            'authentication_failed',
            'OAuth protocol error in callback',
            new Error(`${callback.error}: ${callback.errorDescription ?? ''}`),
            { error: callback.error, errorDescription: callback.errorDescription },
            name,
            flowId,
          );
          if (callback.error === 'invalid_request') {
            this.monitor.recordSecurityEvent('invalid_callback', name, {
              error: callback.error,
              errorDescription: callback.errorDescription,
            });
          }
          log.endTiming(timer, name, flowId);
          return this.fail(name, e.type, e.userMessage, t0, e);
        }
        const e = OAuthErrorHandler.createError('callback_failed', callback.errorDescription || 'OAuth callback failed');
        log.error('authentication_failed', 'Generic callback failure', e, { errorDescription: callback.errorDescription }, name, flowId);
        log.endTiming(timer, name, flowId);
        return this.fail(name, 'callback_failed', 'Authentication callback failed. Please try again.', t0, e);
      }

      log.info(
        'callback_received',
        'OAuth callback received successfully',
        { hasCode: !!callback.code, hasState: !!callback.state, codeLength: callback.code?.length ?? 0 },
        name,
        flowId,
      );
      log.info('token_exchange', 'Starting token exchange', undefined, name, flowId);
      const tokens = await this.handleCallback(callback.code ?? '', callback.state ?? '', adapter, flowId);
      log.info(
        'token_exchange',
        'Token exchange completed successfully',
        { hasAccessToken: !!tokens.accessToken, hasRefreshToken: !!tokens.refreshToken, expiresAt: tokens.expiresAt.toISOString(), scope: tokens.scope },
        name,
        flowId,
      );

      try {
        await this.tokenStorage.storeTokens(name, tokens);
        log.info(
          'token_stored',
          'Tokens stored securely',
          { hasRefreshToken: !!tokens.refreshToken, expiresAt: tokens.expiresAt.toISOString() },
          name,
          flowId,
        );
      } catch (failure) {
        const message = messageOf(failure, 'Token storage failed');
        const e = OAuthErrorHandler.createError('token_storage_error', message, failure);
        log.error('authentication_failed', 'Failed to store tokens', e, undefined, name, flowId);
        log.endTiming(timer, name, flowId);
        return this.fail(name, 'token_storage_error', 'Unable to save authentication information. Please try again.', t0, e);
      }

      const totalDuration = log.endTiming(timer, name, flowId);
      log.info('authentication_success', 'OAuth authentication completed successfully', { totalDuration }, name, flowId);
      this.monitor.recordAuthAttempt(name, true, totalDuration);
      return { success: true, provider: name, tokens };
    } catch (failure) {
      log.endTiming(timer, name, flowId);
      if (isOAuthError(failure)) {
        log.error('authentication_failed', `OAuth error: ${failure.message}`, failure, { errorType: failure.type, canRetry: failure.canRetry }, name, flowId);
        return this.fail(name, failure.type, failure.userMessage, t0, failure);
      }
      if (failure instanceof Error && failure.message) {
        const e = OAuthErrorHandler.parseNetworkError(failure);
        log.error('authentication_failed', `Network error during authentication: ${failure.message}`, failure, { errorType: e.type }, name, flowId);
        return this.fail(name, e.type, e.userMessage, t0, e);
      }
      const e = OAuthErrorHandler.createError('server_error', 'Unknown authentication error occurred', failure);
      log.error('authentication_failed', 'Unknown error during authentication', e, { originalError: String(failure) }, name, flowId);
      return this.fail(name, 'server_error', e.userMessage, t0, e);
    } finally {
      await this.cleanup();
    }
  }

  async initiateFlow(adapter: OAuthProvider): Promise<OAuthAuthState> {
    const redirectUri = await this.callbackServer.start();
    return this.stateManager.createAuthState(adapter.name, redirectUri);
  }

  /** Consumes the state and checks it is this sign-in's; raises csrf_attack or state_mismatch. */
  private checkState(state: string, provider: string, flowId: string | undefined, codeLength: number): OAuthAuthState {
    const record = this.stateManager.validateState(state);
    if (!record) {
      this.logger.security(
        'csrf_detected',
        'Invalid or expired state parameter - possible CSRF attack',
        { receivedState: `${state.substring(0, 8)}...`, stateLength: state.length },
        provider,
        flowId,
      );
      this.monitor.recordSecurityEvent('csrf', provider, { stateLength: state.length, codeLength });
      throw OAuthErrorHandler.createError('csrf_attack', 'Invalid or expired state parameter - possible CSRF attack');
    }
    if (!this.currentAuthState || this.currentAuthState.state !== record.state) {
      this.logger.security(
        'csrf_detected',
        'State parameter mismatch between callback and current auth state',
        { hasCurrentAuthState: !!this.currentAuthState, statesMatch: false },
        provider,
        flowId,
      );
      this.monitor.recordSecurityEvent('csrf', provider, { reason: 'state_mismatch' });
      throw OAuthErrorHandler.createError('state_mismatch', 'State parameter mismatch');
    }
    return record;
  }

  async handleCallback(code: string, state: string, adapter: OAuthProvider, flowId?: string): Promise<OAuthTokenSet> {
    const name = adapter.name;
    this.logger.debug('state_validated', 'Validating OAuth state parameter', { stateLength: state.length, codeLength: code.length }, name, flowId);
    const record = this.checkState(state, name, flowId, code.length);
    this.logger.info(
      'state_validated',
      'OAuth state validation successful',
      { provider: name, authStateAge: Date.now() - record.startTime.getTime() },
      name,
      flowId,
    );
    return OAuthErrorHandler.withRetry(
      async () => {
        const response = await OAuthErrorHandler.withTimeout(
          () => adapter.exchangeCodeForTokens(code, record.redirectUri, record.codeVerifier),
          EXCHANGE_LIMIT_MS,
        );
        if (response.error) throw OAuthErrorHandler.parseOAuthError(response.error, response.error_description);
        if (!response.access_token) {
          throw OAuthErrorHandler.createError('invalid_request', 'Token response missing access token');
        }
        const tokens: OAuthTokenSet = {
          accessToken: response.access_token,
          expiresAt: new Date(Date.now() + response.expires_in * 1000),
          scope: response.scope || adapter.scope.join(' '),
          tokenType: response.token_type || 'Bearer',
        };
        if (response.refresh_token) tokens.refreshToken = response.refresh_token;
        return tokens;
      },
      { maxRetries: 3 },
      (attempt, error) => this.logger.logRetry('token_exchange', attempt, 3, error, name, flowId),
    );
  }

  async isAuthenticated(name: string): Promise<boolean> {
    try {
      return (await this.getValidTokens(name)) !== null;
    } catch {
      return false;
    }
  }

  async getValidTokens(name: string): Promise<OAuthTokenSet | null> {
    const log = this.logger;
    log.debug('token_retrieved', 'Retrieving valid tokens', undefined, name);
    const adapter = this.providers.get(name);
    if (!adapter) {
      log.warn('token_retrieved', 'Provider not found when retrieving tokens', { availableProviders: this.getRegisteredProviders() }, name);
      return null;
    }
    const stored = await this.tokenStorage.getTokens(name);
    if (!stored) {
      log.debug('token_retrieved', 'No stored tokens found', undefined, name);
      return null;
    }
    const left = stored.expiresAt.getTime() - Date.now();
    const expired = left <= 0;
    log.debug('token_validated', 'Checking token expiration', { isExpired: expired, expiresAt: stored.expiresAt.toISOString(), timeUntilExpiryMs: left }, name);
    if (expired) {
      log.info('token_expired', 'Tokens are expired', { expiresAt: stored.expiresAt.toISOString(), expiredByMs: -left }, name);
    } else {
      try {
        if (await adapter.validateTokens(stored)) {
          log.debug('token_validated', 'Tokens validated successfully with provider', { timeUntilExpiryMs: left }, name);
          return stored;
        }
        log.warn('token_expired', 'Tokens failed provider validation despite not being expired', { timeUntilExpiryMs: left }, name);
      } catch (error) {
        log.error('token_validated', 'Error validating tokens with provider', error, { timeUntilExpiryMs: left }, name);
      }
    }
    if (!stored.refreshToken) {
      log.warn('token_expired', 'No refresh token available for expired tokens', undefined, name);
      return null;
    }
    log.info('token_refreshed', 'Attempting to refresh expired/invalid tokens', undefined, name);
    const result = await this.refreshTokensWithErrorHandling(name);
    if (result.success) {
      const fresh = await this.tokenStorage.getTokens(name);
      log.info('token_retrieved', 'Successfully retrieved refreshed tokens', { newExpiresAt: fresh?.expiresAt.toISOString() }, name);
      return fresh;
    }
    if (result.requiresReauth) {
      log.warn('token_deleted', 'Removing tokens due to refresh failure requiring re-authentication', { error: result.error }, name);
      await this.tokenStorage.removeTokens(name);
    }
    return null;
  }

  async refreshTokens(name: string): Promise<boolean> {
    return (await this.refreshTokensWithErrorHandling(name)).success;
  }

  /**
   * Refreshes a provider's tokens. Callers that ask while a refresh of that provider is running
   * share its outcome: a refresh token is never sent twice at once (some providers' refresh
   * tokens are single use, and a second send would sign the user out).
   */
  refreshTokensWithErrorHandling(name: string): Promise<OAuthRefreshResult> {
    const pending = this.pendingRefreshes.get(name);
    if (pending) return pending;
    const run = this.runRefresh(name).finally(() => this.pendingRefreshes.delete(name));
    this.pendingRefreshes.set(name, run);
    return run;
  }

  private async runRefresh(name: string): Promise<OAuthRefreshResult> {
    const t0 = Date.now();
    const refreshId = `refresh_${Date.now()}_${Math.random().toString(36).substring(2, 9)}`;
    const timer = `refresh_${refreshId}`;
    const log = this.logger;
    log.startTiming(timer, 'token_refreshed');
    log.info('token_refreshed', 'Starting token refresh', undefined, name, refreshId);

    const adapter = this.providers.get(name);
    if (!adapter) {
      log.error('token_refresh_failed', `Provider not found for token refresh: ${name}`, undefined, { availableProviders: this.getRegisteredProviders() }, name, refreshId);
      log.endTiming(timer, name, refreshId);
      return { success: false, error: 'The authentication provider is not available.' };
    }
    const stored = await this.tokenStorage.getTokens(name);
    if (!stored?.refreshToken) {
      log.warn('token_refresh_failed', 'No refresh token available', { hasStoredTokens: !!stored, hasRefreshToken: !!stored?.refreshToken }, name, refreshId);
      log.endTiming(timer, name, refreshId);
      this.monitor.recordTokenRefresh(name, false, Date.now() - t0, new Error('No refresh token'));
      return { success: false, error: 'The authentication code is invalid or expired. Please try again.', requiresReauth: true };
    }
    const refreshToken = stored.refreshToken;
    try {
      log.debug('token_refreshed', 'Attempting token refresh with provider', { tokenExpiresAt: stored.expiresAt.toISOString(), isExpired: stored.expiresAt.getTime() <= Date.now() }, name, refreshId);
      const response = await OAuthErrorHandler.withRetry(
        () => adapter.refreshTokens(refreshToken),
        { maxRetries: 3, baseDelay: 2000, maxDelay: 10000 },
        (attempt, error) => log.logRetry('token_refreshed', attempt, 3, error, name, refreshId),
      );
      if (response.error) {
        const e = OAuthErrorHandler.parseOAuthError(response.error, response.error_description);
        log.error(
          'token_refresh_failed',
          `Token refresh failed: ${response.error}`,
          new Error(`${response.error}: ${response.error_description ?? ''}`),
          { error: response.error, errorDescription: response.error_description, requiresReauth: e.requiresReauth },
          name,
          refreshId,
        );
        if (e.requiresReauth) {
          try {
            await this.tokenStorage.removeTokens(name);
            log.info('token_deleted', 'Tokens removed due to refresh failure requiring re-authentication', { error: response.error }, name, refreshId);
          } catch (error) {
            log.error('token_refresh_failed', 'Error cleaning up tokens after refresh failure', error, undefined, name, refreshId);
          }
        }
        log.endTiming(timer, name, refreshId);
        this.monitor.recordTokenRefresh(name, false, Date.now() - t0, e);
        return { success: false, error: e.userMessage, requiresReauth: e.requiresReauth };
      }
      const fresh: OAuthTokenSet = {
        accessToken: response.access_token,
        expiresAt: new Date(Date.now() + response.expires_in * 1000),
        tokenType: response.token_type || stored.tokenType,
      };
      const newRefresh = response.refresh_token || stored.refreshToken;
      if (newRefresh) fresh.refreshToken = newRefresh;
      const scope = response.scope || stored.scope;
      if (scope) fresh.scope = scope;
      log.info(
        'token_refreshed',
        'Token refresh successful',
        { hasNewRefreshToken: !!response.refresh_token, newExpiresAt: fresh.expiresAt.toISOString(), expiresIn: response.expires_in },
        name,
        refreshId,
      );
      try {
        await this.tokenStorage.storeTokens(name, fresh);
        log.info('token_stored', 'Refreshed tokens stored successfully', { expiresAt: fresh.expiresAt.toISOString() }, name, refreshId);
      } catch (error) {
        log.error('token_refresh_failed', 'Failed to store refreshed tokens', error, undefined, name, refreshId);
        log.endTiming(timer, name, refreshId);
        this.monitor.recordTokenRefresh(name, false, Date.now() - t0, error);
        return { success: false, error: 'Unable to save authentication information. Please try again.', requiresReauth: false };
      }
      const duration = log.endTiming(timer, name, refreshId);
      this.monitor.recordTokenRefresh(name, true, duration);
      return { success: true };
    } catch (failure) {
      log.endTiming(timer, name, refreshId);
      if (isOAuthError(failure)) {
        if (failure.requiresReauth) {
          try {
            await this.tokenStorage.removeTokens(name);
          } catch (error) {
            consoleLine.error(`Error cleaning up tokens for ${name}:`, error);
          }
        }
        return { success: false, error: failure.userMessage, requiresReauth: failure.requiresReauth };
      }
      if (failure instanceof Error && failure.message) {
        const e = OAuthErrorHandler.parseNetworkError(failure);
        consoleLine.error(`Failed to refresh tokens for ${name}:`, e.type);
        return { success: false, error: e.userMessage, requiresReauth: false };
      }
      return { success: false, error: 'The authentication server encountered an error. Please try again later.', requiresReauth: false };
    }
  }

  async logout(name: string): Promise<void> {
    this.logger.info('token_deleted', 'Starting logout process', undefined, name);
    try {
      await this.tokenStorage.removeTokens(name);
      this.logger.info('token_deleted', 'Logout completed successfully - tokens removed', undefined, name);
    } catch (error) {
      this.logger.error('token_deleted', 'Error during logout process', error, undefined, name);
      throw error;
    }
  }

  async getAuthenticationStatus(): Promise<Record<string, boolean>> {
    const out: Record<string, boolean> = {};
    for (const name of this.getRegisteredProviders()) out[name] = await this.isAuthenticated(name);
    return out;
  }

  async validateStoredTokensOnStartup(): Promise<Record<string, 'valid' | 'refreshed' | 'expired' | 'missing'>> {
    const out: Record<string, 'valid' | 'refreshed' | 'expired' | 'missing'> = {};
    for (const [name, adapter] of this.providers) {
      try {
        const stored = await this.tokenStorage.getTokens(name);
        if (!stored) {
          out[name] = 'missing';
          continue;
        }
        if (stored.expiresAt.getTime() > Date.now() && (await adapter.validateTokens(stored))) {
          out[name] = 'valid';
          continue;
        }
        if (stored.refreshToken && (await this.refreshTokens(name))) {
          out[name] = 'refreshed';
          continue;
        }
        out[name] = 'expired';
        await this.tokenStorage.removeTokens(name);
      } catch (error) {
        consoleLine.error(`Error validating tokens for ${name}:`, error);
        out[name] = 'expired';
        try {
          await this.tokenStorage.removeTokens(name);
        } catch (removeError) {
          consoleLine.error(`Error cleaning up tokens for ${name}:`, removeError);
        }
      }
    }
    return out;
  }

  async handleTokenRefreshFailure(name: string): Promise<{ requiresReauth: boolean; message: string; canRetry: boolean }> {
    const adapter = this.providers.get(name);
    if (!adapter) return { requiresReauth: false, message: `Provider '${name}' not found`, canRetry: false };
    try {
      await this.tokenStorage.removeTokens(name);
      return {
        requiresReauth: true,
        message: `Your ${adapter.displayName} session has expired. Please sign in again to continue using cloud features.`,
        canRetry: true,
      };
    } catch (error) {
      consoleLine.error(`Error handling refresh failure for ${name}:`, error);
      return { requiresReauth: true, message: 'Authentication error occurred. Please sign in again.', canRetry: true };
    }
  }

  async cleanup(): Promise<void> {
    const errors: string[] = [];
    this.logger.debug('cleanup_started', 'Starting OAuth cleanup process');
    try {
      await this.callbackServer.stop();
      this.logger.info('callback_server_stopped', 'Callback server stopped successfully');
    } catch (error) {
      const text = `Failed to stop callback server: ${messageOf(error, 'Unknown error')}`;
      errors.push(text);
      this.logger.error('cleanup_completed', 'Error stopping callback server during cleanup', error);
      this.monitor.recordCallbackServerIssue('Failed to stop server during cleanup', { error: text });
    }
    try {
      this.currentAuthState = null;
      this.stateManager.cleanupExpiredStates();
      this.logger.debug('cleanup_completed', 'Authentication state cleared successfully');
    } catch (error) {
      errors.push(`Failed to cleanup auth state: ${messageOf(error)}`);
      this.logger.error('cleanup_completed', 'Error cleaning up authentication state', error);
    }
    if (errors.length > 0) {
      this.logger.warn('cleanup_completed', `OAuth cleanup completed with ${errors.length} errors`, { errorCount: errors.length, errors });
      this.monitor.recordResourceLeak('OAuth cleanup', `${errors.length} cleanup operations failed`, { errors });
    } else {
      this.logger.info('cleanup_completed', 'OAuth cleanup completed successfully');
    }
  }
}

export type { OAuthError };
