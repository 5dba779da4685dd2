// Provider adapters: each knows one provider's OAuth 2.0 endpoints and request forms. They build
// the consent-page address for a PKCE sign-in, exchange a code for tokens, refresh tokens and
// probe whether stored tokens are still good. They keep no state and never store tokens.
import { ENDPOINTS } from '../../config/endpoints';
import { invoke, isDesktopApp, createLogger, messageOf } from '../../platform';
import { GOOGLE_DRIVE_FILE_SCOPE, type OAuthProviderConfig } from './config';
import type { OAuthTokenSet } from './tokenStorage';
// Lines the console always gets (the texts are this feature's own diagnostics, never secrets).
const consoleLine = createLogger('', { always: true });

export interface OAuthTokenResponse {
  access_token: string;
  refresh_token?: string;
  expires_in: number;
  token_type: string;
  scope?: string;
  error?: string;
  error_description?: string;
}

/** What an adapter tells about its provider. */
interface OAuthProviderFields {
  name: string;
  displayName: string;
  authorizationUrl: string;
  tokenUrl: string;
  scope: string[];
  clientId: string;
  clientSecret?: string;
}

export interface OAuthProvider extends OAuthProviderFields {
  buildAuthUrl(redirectUri: string, state: string, codeChallenge: string): string;
  exchangeCodeForTokens(code: string, redirectUri: string, codeVerifier: string): Promise<OAuthTokenResponse>;
  refreshTokens(refreshToken: string): Promise<OAuthTokenResponse>;
  validateTokens(tokens: OAuthTokenSet): Promise<boolean>;
}

type ProviderRecord = Partial<OAuthProviderConfig>;
type Fields = Record<string, string>;

const EXPIRY_MARGIN_MS = 300_000;
const PROBE_TIMEOUT_MS = 10_000;

export function failureResponse(error: string, description: string): OAuthTokenResponse {
  return { access_token: '', token_type: '', expires_in: 0, error, error_description: description };
}

/** key=value pairs, each side percent-encoded outside A-Z a-z 0-9 - _ . ! ~ * ' ( ). */
export function buildQueryParams(params: Record<string, string>): string {
  return Object.entries(params)
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`)
    .join('&');
}

function networkFailure(error: unknown): OAuthTokenResponse {
  const message = messageOf(error, 'Unknown network error');
  const m = message.toLowerCase();
  if (m.includes('timeout') || m.includes('etimedout')) {
    return failureResponse('timeout', 'Request timed out. Please check your internet connection and try again.');
  }
  if (m.includes('enotfound') || m.includes('dns')) {
    return failureResponse('dns_error', 'Unable to connect to authentication server. Please check your internet connection.');
  }
  if (m.includes('econnrefused')) {
    return failureResponse('connection_refused', 'Connection refused by authentication server. Please try again later.');
  }
  return failureResponse('network_error', message);
}

interface Defaults extends Omit<OAuthProviderFields, 'clientId' | 'clientSecret'> {
  defaultLifetime: number;
  missingIdText: string;
}

// The fields, declared once above, are set by the constructor.
interface BaseOAuthProvider extends OAuthProviderFields {}
abstract class BaseOAuthProvider implements OAuthProvider {
  protected readonly defaultLifetime: number;

  protected constructor(defaults: Defaults, config?: string | ProviderRecord, clientSecret?: string) {
    this.name = defaults.name;
    this.displayName = defaults.displayName;
    this.defaultLifetime = defaults.defaultLifetime;
    this.authorizationUrl = defaults.authorizationUrl;
    this.tokenUrl = defaults.tokenUrl;
    this.scope = defaults.scope;
    this.clientId = '';
    if (typeof config === 'string') {
      this.clientId = config;
      this.clientSecret = clientSecret;
    } else if (config && typeof config === 'object') {
      this.clientId = config.clientId ?? '';
      this.clientSecret = config.clientSecret ?? clientSecret;
      this.authorizationUrl = config.authorizationUrl ?? defaults.authorizationUrl;
      this.tokenUrl = config.tokenUrl ?? defaults.tokenUrl;
      this.scope = config.scope ?? defaults.scope;
    }
    if (!this.clientId) throw new Error(defaults.missingIdText);
  }

  abstract buildAuthUrl(redirectUri: string, state: string, codeChallenge: string): string;
  abstract exchangeCodeForTokens(code: string, redirectUri: string, codeVerifier: string): Promise<OAuthTokenResponse>;
  abstract refreshTokens(refreshToken: string): Promise<OAuthTokenResponse>;
  protected abstract probe(tokens: OAuthTokenSet, signal: AbortSignal): Promise<boolean>;

  buildQueryParams(params: Record<string, string>): string {
    return buildQueryParams(params);
  }

  protected warn(...values: unknown[]): void {
    consoleLine.warn(...values);
  }

  /** POSTs the form to the token endpoint; every failure becomes an error answer. */
  async makeTokenRequest(fields: Fields): Promise<OAuthTokenResponse> {
    let response: Response;
    try {
      response = await fetch(this.tokenUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', Accept: 'application/json' },
        body: buildQueryParams(fields),
      });
    } catch (error) {
      return networkFailure(error);
    }
    let data: Record<string, unknown>;
    try {
      data = (await response.json()) as Record<string, unknown>;
    } catch {
      return failureResponse('invalid_response', `Invalid JSON response from server: ${response.statusText}`);
    }
    return this.readTokenAnswer(response.ok, response.status, response.statusText, data);
  }

  protected readTokenAnswer(ok: boolean, status: number, statusText: string, data: Record<string, unknown>): OAuthTokenResponse {
    const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);
    if (ok && text(data.access_token)) {
      const expires = Number(data.expires_in);
      const answer: OAuthTokenResponse = {
        access_token: String(data.access_token),
        expires_in: Number.isFinite(expires) && expires > 0 ? expires : this.defaultLifetime,
        token_type: text(data.token_type) ?? 'Bearer',
      };
      if (text(data.refresh_token)) answer.refresh_token = String(data.refresh_token);
      if (text(data.scope)) answer.scope = String(data.scope);
      return answer;
    }
    if (ok) return failureResponse('invalid_response', 'Token response missing required access_token field');
    return failureResponse(text(data.error) ?? 'token_request_failed', text(data.error_description) ?? `HTTP ${status}: ${statusText}`);
  }

  async validateTokens(tokens: OAuthTokenSet): Promise<boolean> {
    if (tokens.expiresAt.getTime() <= Date.now() + EXPIRY_MARGIN_MS) return false;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    try {
      return await this.probe(tokens, controller.signal);
    } catch (error) {
      if (controller.signal.aborted) this.warn('Token validation timed out');
      else if (error instanceof TypeError) this.warn('Token validation network error:', error.message);
      else this.warn('Token validation failed with unexpected error:', error);
      return false;
    } finally {
      clearTimeout(timer);
    }
  }

  /** Fields left out when empty, in the order given. */
  protected fields(entries: Array<[string, string | undefined]>): Fields {
    const out: Fields = {};
    for (const [k, v] of entries) if (v) out[k] = v;
    return out;
  }
}

export class GoogleOAuthProvider extends BaseOAuthProvider {
  additionalParams: Record<string, string>;

  constructor(config?: string | ProviderRecord, clientSecret?: string) {
    super(
      {
        name: 'google',
        displayName: 'Google Drive',
        authorizationUrl: `${ENDPOINTS.googleAccounts}/o/oauth2/v2/auth`,
        tokenUrl: `${ENDPOINTS.googleOAuth2}/token`,
        scope: [GOOGLE_DRIVE_FILE_SCOPE],
        defaultLifetime: 3600,
        missingIdText: 'Google OAuth client ID is required',
      },
      config,
      clientSecret,
    );
    const given = typeof config === 'object' ? config.additionalParams : undefined;
    this.additionalParams = given ?? { access_type: 'offline', prompt: 'consent' };
  }

  buildAuthUrl(redirectUri: string, state: string, codeChallenge: string): string {
    const params: Record<string, string> = {
      client_id: this.clientId,
      redirect_uri: redirectUri,
      response_type: 'code',
      scope: this.scope.join(' '),
      state,
      code_challenge: codeChallenge,
      code_challenge_method: 'S256',
      ...this.additionalParams,
    };
    return `${this.authorizationUrl}?${buildQueryParams(params)}`;
  }

  exchangeCodeForTokens(code: string, redirectUri: string, codeVerifier: string) {
    return this.makeTokenRequest(
      this.fields([
        ['client_id', this.clientId],
        ['code', code],
        ['redirect_uri', redirectUri],
        ['grant_type', 'authorization_code'],
        ['code_verifier', codeVerifier],
        ['client_secret', this.clientSecret],
      ]),
    );
  }

  refreshTokens(refreshToken: string) {
    return this.makeTokenRequest(
      this.fields([
        ['client_id', this.clientId],
        ['refresh_token', refreshToken],
        ['grant_type', 'refresh_token'],
        ['client_secret', this.clientSecret],
      ]),
    );
  }

  protected async probe(tokens: OAuthTokenSet, signal: AbortSignal): Promise<boolean> {
    const res = await fetch(`${ENDPOINTS.googleApis}/oauth2/v1/tokeninfo`, {
      headers: { Authorization: `${tokens.tokenType} ${tokens.accessToken}` },
      signal,
    });
    if (!res.ok) {
      this.warn(`Token validation failed with HTTP ${res.status}: ${res.statusText}`);
      return false;
    }
    let info: { audience?: string };
    try {
      info = (await res.json()) as { audience?: string };
    } catch (error) {
      consoleLine.error('Failed to parse token validation response:', error);
      return false;
    }
    if (info.audience !== this.clientId) {
      this.warn('Token validation failed: audience mismatch');
      return false;
    }
    return true;
  }
}

/** Shared by Dropbox, Box and OneDrive: the form fields of their token requests are the same. */
abstract class FormTokenProvider extends BaseOAuthProvider {
  exchangeCodeForTokens(code: string, redirectUri: string, codeVerifier: string) {
    return this.makeTokenRequest(
      this.fields([
        ['code', code],
        ['grant_type', 'authorization_code'],
        ['code_verifier', codeVerifier],
        ['redirect_uri', redirectUri],
        ['client_id', this.clientId],
        ['client_secret', this.secretField()],
        ...this.extraFields(),
      ]),
    );
  }

  refreshTokens(refreshToken: string) {
    return this.makeTokenRequest(
      this.fields([
        ['refresh_token', refreshToken],
        ['grant_type', 'refresh_token'],
        ['client_id', this.clientId],
        ['client_secret', this.secretField()],
        ...this.extraFields(),
      ]),
    );
  }

  /** The client secret the token requests carry (none where it must not travel). */
  protected secretField(): string | undefined {
    return this.clientSecret;
  }

  /** Fields the token requests carry after the common ones. */
  protected extraFields(): Array<[string, string | undefined]> {
    return [];
  }

  protected pkceParams(redirectUri: string, state: string, codeChallenge: string): Record<string, string> {
    return {
      client_id: this.clientId,
      redirect_uri: redirectUri,
      response_type: 'code',
      state,
      code_challenge: codeChallenge,
      code_challenge_method: 'S256',
    };
  }
}

export class DropboxOAuthProvider extends FormTokenProvider {
  constructor(config?: string | ProviderRecord, clientSecret?: string) {
    super(
      {
        name: 'dropbox',
        displayName: 'Dropbox',
        authorizationUrl: `${ENDPOINTS.dropboxWeb}/oauth2/authorize`,
        tokenUrl: `${ENDPOINTS.dropboxApi}/oauth2/token`,
        scope: ['files.content.write', 'files.content.read'],
        defaultLifetime: 14_400,
        missingIdText: 'Dropbox OAuth client ID is required',
      },
      config,
      clientSecret,
    );
  }

  buildAuthUrl(redirectUri: string, state: string, codeChallenge: string): string {
    const params = { ...this.pkceParams(redirectUri, state, codeChallenge), token_access_type: 'offline' };
    return `${this.authorizationUrl}?${buildQueryParams(params)}`;
  }

  protected async probe(tokens: OAuthTokenSet, signal: AbortSignal): Promise<boolean> {
    const res = await fetch(`${ENDPOINTS.dropboxApi}/2/users/get_current_account`, {
      method: 'POST',
      headers: { Authorization: `${tokens.tokenType} ${tokens.accessToken}`, 'Content-Type': 'application/json' },
      body: 'null',
      signal,
    });
    if (!res.ok) this.warn(`Token validation failed with HTTP ${res.status}: ${res.statusText}`);
    return res.ok;
  }
}

export class BoxOAuthProvider extends FormTokenProvider {
  constructor(config?: string | ProviderRecord, clientSecret?: string) {
    super(
      {
        name: 'box',
        displayName: 'Box',
        authorizationUrl: `${ENDPOINTS.boxAccount}/api/oauth2/authorize`,
        tokenUrl: `${ENDPOINTS.boxApi}/oauth2/token`,
        scope: ['root_readwrite'],
        defaultLifetime: 3600,
        missingIdText: 'Box OAuth client ID is required',
      },
      config,
      clientSecret,
    );
  }

  buildAuthUrl(redirectUri: string, state: string, codeChallenge: string): string {
    const params = this.pkceParams(redirectUri, state, codeChallenge);
    if (this.scope.length > 0) (params as Record<string, string>).scope = this.scope.join(' ');
    return `${this.authorizationUrl}?${buildQueryParams(params)}`;
  }

  protected warn(...values: unknown[]): void {
    const [first, ...rest] = values;
    consoleLine.warn(`[BoxOAuthProvider] ${String(first)}`, ...rest);
  }

  protected async probe(tokens: OAuthTokenSet, signal: AbortSignal): Promise<boolean> {
    const res = await fetch(`${ENDPOINTS.boxApi}/2.0/users/me`, {
      headers: { Authorization: `Bearer ${tokens.accessToken}` },
      signal,
    });
    if (!res.ok) this.warn(`Token validation failed with HTTP ${res.status}`);
    return res.ok;
  }
}

const oneDriveLogger = createLogger('OneDriveOAuthProvider');

export class OneDriveOAuthProvider extends FormTokenProvider {
  constructor(config?: string | ProviderRecord, clientSecret?: string) {
    super(
      {
        name: 'onedrive',
        displayName: 'OneDrive',
        authorizationUrl: `${ENDPOINTS.msLogin}/consumers/oauth2/v2.0/authorize`,
        tokenUrl: `${ENDPOINTS.msLogin}/consumers/oauth2/v2.0/token`,
        scope: ['Files.ReadWrite.AppFolder', 'offline_access'],
        defaultLifetime: 3600,
        missingIdText: 'OneDrive OAuth client ID is required',
      },
      config,
      clientSecret,
    );
  }

  protected warn(...values: unknown[]): void {
    oneDriveLogger.warn(...values);
  }

  buildAuthUrl(redirectUri: string, state: string, codeChallenge: string): string {
    const params = { ...this.pkceParams(redirectUri, state, codeChallenge), scope: this.scope.join(' ') };
    return `${this.authorizationUrl}?${buildQueryParams(params)}`;
  }

  /** The desktop's token requests go through the native side, which holds the secret. */
  protected secretField(): string | undefined {
    return isDesktopApp() ? undefined : this.clientSecret;
  }

  protected extraFields(): Array<[string, string | undefined]> {
    return [['scope', this.scope.length > 0 ? this.scope.join(' ') : undefined]];
  }

  makeTokenRequest(fields: Fields): Promise<OAuthTokenResponse> {
    return isDesktopApp() ? this.makeTokenRequestViaDesktop(fields) : this.makeTokenRequestViaBrowser(fields);
  }

  makeTokenRequestViaBrowser(fields: Fields): Promise<OAuthTokenResponse> {
    return super.makeTokenRequest(fields);
  }

  /** The token request through the native side; the client secret never crosses. */
  async makeTokenRequestViaDesktop(fields: Fields): Promise<OAuthTokenResponse> {
    const request = {
      code: fields.code ?? '',
      redirect_uri: fields.redirect_uri ?? '',
      code_verifier: fields.code_verifier ?? '',
      client_id: fields.client_id ?? this.clientId,
      token_url: this.tokenUrl,
      scope: fields.scope ?? this.scope.join(' '),
      grant_type: fields.grant_type ?? 'authorization_code',
      refresh_token: fields.refresh_token ?? '',
    };
    let answer: Partial<OAuthTokenResponse>;
    try {
      answer = (await invoke<Partial<OAuthTokenResponse>>('oauth_exchange_code', { request })) ?? {};
    } catch (error) {
      const message = messageOf(error, 'Unknown error');
      return failureResponse('network_error', `Desktop token request failed: ${message}`);
    }
    if (answer.error) return failureResponse(answer.error, answer.error_description || `Token request failed: ${answer.error}`);
    if (answer.access_token) {
      const out: OAuthTokenResponse = {
        access_token: answer.access_token,
        expires_in: answer.expires_in || 3600,
        token_type: answer.token_type || 'Bearer',
      };
      if (answer.refresh_token) out.refresh_token = answer.refresh_token;
      if (answer.scope) out.scope = answer.scope;
      return out;
    }
    return failureResponse('invalid_response', 'Token response missing required access_token field');
  }

  async validateTokens(tokens: OAuthTokenSet): Promise<boolean> {
    if (tokens.expiresAt.getTime() <= Date.now() + EXPIRY_MARGIN_MS) return false;
    if (isDesktopApp()) return true;
    return super.validateTokens(tokens);
  }

  protected async probe(tokens: OAuthTokenSet, signal: AbortSignal): Promise<boolean> {
    const res = await fetch(`${ENDPOINTS.graph}/v1.0/me/drive/special/approot`, {
      headers: { Authorization: `Bearer ${tokens.accessToken}` },
      signal,
    });
    if (!res.ok) this.warn(`Token validation failed with HTTP ${res.status}: ${res.statusText}`);
    return res.ok;
  }
}

export class OAuthProviderFactory {
  static createProvider(name: string, config: ProviderRecord): OAuthProvider {
    switch (name.toLowerCase()) {
      case 'google':
        return new GoogleOAuthProvider(config);
      case 'onedrive':
        return new OneDriveOAuthProvider(config);
      case 'dropbox':
        throw new Error('Dropbox provider not yet implemented');
      default:
        throw new Error(`Unknown OAuth provider: ${name}`);
    }
  }

  static getSupportedProviders(): string[] {
    return ['google', 'onedrive'];
  }

  static isProviderSupported(name: string): boolean {
    return OAuthProviderFactory.getSupportedProviders().includes(name.toLowerCase());
  }

  static createProvidersFromConfig(providers: Record<string, ProviderRecord>): Map<string, OAuthProvider> {
    const out = new Map<string, OAuthProvider>();
    for (const [name, config] of Object.entries(providers)) {
      if (!config?.enabled) continue;
      if (!OAuthProviderFactory.isProviderSupported(name)) {
        consoleLine.warn(`Skipping unsupported OAuth provider: ${name}`);
        continue;
      }
      try {
        out.set(name, OAuthProviderFactory.createProvider(name, config));
      } catch (error) {
        consoleLine.error(`Failed to create OAuth provider '${name}':`, error);
      }
    }
    return out;
  }
}
