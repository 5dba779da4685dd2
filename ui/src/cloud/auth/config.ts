// Settings of one OAuth engine: the providers it builds adapters for by itself, the callback
// server's address, port range and time limit, and the state and PKCE security settings.
import { ENDPOINTS } from '../../config/endpoints';
import { pageGlobals } from '../../platform';

export interface OAuthProviderConfig {
  clientId: string;
  clientSecret?: string;
  scope: string[];
  authorizationUrl: string;
  tokenUrl: string;
  enabled: boolean;
  additionalParams?: Record<string, string>;
}

export interface CallbackServerConfig {
  host: string;
  portRange: [number, number];
  timeout: number;
  maxRetries: number;
  useHttps: boolean;
  port?: number;
}

export interface OAuthSecurityConfig {
  stateExpiration: number;
  pkceMethod: string;
  tokenEncryption: boolean;
  tokenRefreshBuffer: number;
  maxAuthAttempts: number;
  lockoutDuration: number;
}

export interface OAuthConfig {
  providers: Record<string, OAuthProviderConfig>;
  callbackServer: CallbackServerConfig;
  security: OAuthSecurityConfig;
  environment?: Record<string, PartialOAuthConfig>;
}

export interface PartialOAuthConfig {
  providers?: Record<string, OAuthProviderConfig>;
  callbackServer?: Partial<CallbackServerConfig>;
  security?: Partial<OAuthSecurityConfig>;
  environment?: Record<string, PartialOAuthConfig>;
}

export const DEFAULT_CALLBACK_SERVER_CONFIG: CallbackServerConfig = {
  host: '127.0.0.1',
  portRange: [8080, 8082],
  timeout: 300_000,
  maxRetries: 3,
  useHttps: false,
};

export const DEFAULT_SECURITY_CONFIG: OAuthSecurityConfig = {
  stateExpiration: 600_000,
  pkceMethod: 'S256',
  tokenEncryption: true,
  tokenRefreshBuffer: 300_000,
  maxAuthAttempts: 3,
  lockoutDuration: 900_000,
};

export const GOOGLE_DRIVE_FILE_SCOPE = 'https://www.googleapis.com/auth/drive.file';

type EnvVars = Record<string, string | undefined>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function parseDecimal(text: string | undefined): number | undefined {
  if (text === undefined || !/^\s*-?\d+\s*$/.test(text)) return undefined;
  return Number.parseInt(text, 10);
}

export class OAuthConfigManager {
  config: OAuthConfig;
  environmentVars: EnvVars;

  constructor(config?: PartialOAuthConfig) {
    this.environmentVars = this.loadEnvironmentVars();
    this.config = this.buildConfig(config);
  }

  getConfig(): OAuthConfig {
    return { ...this.config };
  }

  getProviderConfig(name: string): OAuthProviderConfig | null {
    const entry = this.config.providers[name];
    return entry ? { ...entry } : null;
  }

  getCallbackServerConfig(): CallbackServerConfig {
    return { ...this.config.callbackServer };
  }

  getSecurityConfig(): OAuthSecurityConfig {
    return { ...this.config.security };
  }

  updateProviderConfig(name: string, partial: Partial<OAuthProviderConfig>): void {
    const entry = this.config.providers[name];
    if (!entry) throw new Error(`Provider '${name}' not found in configuration`);
    this.config.providers = { ...this.config.providers, [name]: { ...entry, ...partial } };
  }

  addProviderConfig(name: string, entry: OAuthProviderConfig): void {
    if (this.config.providers[name]) throw new Error(`Provider '${name}' already exists in configuration`);
    this.config.providers = { ...this.config.providers, [name]: { ...entry } };
  }

  removeProviderConfig(name: string): void {
    if (!this.config.providers[name]) throw new Error(`Provider '${name}' not found in configuration`);
    const rest = { ...this.config.providers };
    delete rest[name];
    this.config.providers = rest;
  }

  updateCallbackServerConfig(partial: Partial<CallbackServerConfig>): void {
    this.config.callbackServer = { ...this.config.callbackServer, ...partial };
  }

  updateSecurityConfig(partial: Partial<OAuthSecurityConfig>): void {
    this.config.security = { ...this.config.security, ...partial };
  }

  validateConfig(): { isValid: boolean; errors: string[]; warnings: string[] } {
    const errors: string[] = [];
    const warnings: string[] = [];
    const enabled = this.getEnabledProviders();
    if (enabled.length === 0) warnings.push('No OAuth providers are enabled');
    for (const name of enabled) {
      const p = this.config.providers[name];
      if (!p.clientId) errors.push(`Provider '${name}' missing required clientId`);
      if (!p.scope || p.scope.length === 0) errors.push(`Provider '${name}' missing required scope`);
      if (p.authorizationUrl !== undefined && !this.isValidUrl(p.authorizationUrl)) {
        errors.push(`Provider '${name}' has invalid authorizationUrl`);
      }
      if (p.tokenUrl !== undefined && !this.isValidUrl(p.tokenUrl)) errors.push(`Provider '${name}' has invalid tokenUrl`);
    }
    const cb = this.config.callbackServer;
    if (cb.port !== undefined && (cb.port < 1024 || cb.port > 65535)) {
      warnings.push('Callback server port should be between 1024 and 65535');
    }
    if (!(cb.portRange[0] < cb.portRange[1])) errors.push('Callback server portRange start must be less than end');
    if (cb.timeout < 30_000) warnings.push('Callback server timeout is less than 30 seconds, which may be too short');
    if (cb.maxRetries < 1) errors.push('Callback server maxRetries must be at least 1');
    const sec = this.config.security;
    if (sec.stateExpiration < 60_000) warnings.push('State expiration is less than 1 minute, which may be too short');
    if (sec.tokenRefreshBuffer < 60_000) {
      warnings.push('Token refresh buffer is less than 1 minute, which may cause frequent refreshes');
    }
    if (sec.maxAuthAttempts < 1) errors.push('Maximum authentication attempts must be at least 1');
    return { isValid: errors.length === 0, errors, warnings };
  }

  getEnabledProviders(): string[] {
    return Object.entries(this.config.providers)
      .filter(([, p]) => p.enabled)
      .map(([name]) => name);
  }

  isProviderEnabled(name: string): boolean {
    return this.config.providers[name]?.enabled ?? false;
  }

  loadEnvironmentVars(): EnvVars {
    const page = pageGlobals();
    if (page) {
      const given = page.__OAUTH_CONFIG__;
      const vars: EnvVars = {};
      if (isPlainObject(given)) {
        for (const [key, value] of Object.entries(given)) if (typeof value === 'string') vars[key] = value;
      }
      return vars;
    }
    // Outside a window the build carries no such variables.
    return { NODE_ENV: 'production' };
  }

  buildConfig(given?: PartialOAuthConfig): OAuthConfig {
    const config: OAuthConfig = {
      providers: {},
      callbackServer: { ...DEFAULT_CALLBACK_SERVER_CONFIG, portRange: [...DEFAULT_CALLBACK_SERVER_CONFIG.portRange] },
      security: { ...DEFAULT_SECURITY_CONFIG },
    };
    this.applyEnvironmentProviderConfigs(config);
    this.applyEnvironmentSystemConfigs(config);
    let merged = this.deepMerge(config, given ?? {}) as unknown as OAuthConfig;
    const envName = this.environmentVars.NODE_ENV ?? 'development';
    const overrides = merged.environment?.[envName];
    if (overrides) merged = this.deepMerge(merged, overrides) as unknown as OAuthConfig;
    return merged;
  }

  applyEnvironmentProviderConfigs(config: OAuthConfig): void {
    const v = this.environmentVars;
    if (v.GOOGLE_OAUTH_CLIENT_ID) {
      config.providers.google = {
        clientId: v.GOOGLE_OAUTH_CLIENT_ID,
        clientSecret: v.GOOGLE_OAUTH_CLIENT_SECRET,
        scope: [GOOGLE_DRIVE_FILE_SCOPE],
        authorizationUrl: `${ENDPOINTS.googleAccounts}/o/oauth2/v2/auth`,
        tokenUrl: `${ENDPOINTS.googleOAuth2}/token`,
        enabled: true,
        additionalParams: { access_type: 'offline', prompt: 'consent' },
      };
    }
    if (v.DROPBOX_OAUTH_CLIENT_ID) {
      config.providers.dropbox = {
        clientId: v.DROPBOX_OAUTH_CLIENT_ID,
        scope: ['files.content.write', 'files.content.read'],
        authorizationUrl: `${ENDPOINTS.dropboxWeb}/oauth2/authorize`,
        tokenUrl: `${ENDPOINTS.dropboxApi}/oauth2/token`,
        enabled: true,
      };
    }
    if (v.ONEDRIVE_OAUTH_CLIENT_ID) {
      config.providers.onedrive = {
        clientId: v.ONEDRIVE_OAUTH_CLIENT_ID,
        scope: ['Files.ReadWrite.AppFolder', 'offline_access'],
        authorizationUrl: `${ENDPOINTS.msLogin}/consumers/oauth2/v2.0/authorize`,
        tokenUrl: `${ENDPOINTS.msLogin}/consumers/oauth2/v2.0/token`,
        enabled: true,
      };
    }
  }

  applyEnvironmentSystemConfigs(config: OAuthConfig): void {
    const v = this.environmentVars;
    const port = parseDecimal(v.OAUTH_CALLBACK_PORT);
    if (port !== undefined) config.callbackServer.port = port;
    if (v.OAUTH_CALLBACK_HOST) config.callbackServer.host = v.OAUTH_CALLBACK_HOST;
    const seconds = parseDecimal(v.OAUTH_TIMEOUT);
    if (seconds !== undefined) config.callbackServer.timeout = seconds * 1000;
    switch (v.NODE_ENV) {
      case 'development':
        config.callbackServer.timeout = Math.min(config.callbackServer.timeout, 180_000);
        config.security.stateExpiration = Math.min(config.security.stateExpiration, 300_000);
        break;
      case 'test':
        config.callbackServer.timeout = 30_000;
        config.security.stateExpiration = 60_000;
        config.security.tokenRefreshBuffer = 30_000;
        break;
    }
  }

  deepMerge(target: object, source: object): Record<string, unknown> {
    const out: Record<string, unknown> = { ...(target as Record<string, unknown>) };
    for (const [key, value] of Object.entries(source)) {
      if (value === undefined) continue;
      out[key] = isPlainObject(value) ? this.deepMerge(isPlainObject(out[key]) ? (out[key] as object) : {}, value) : value;
    }
    return out;
  }

  isValidUrl(text: string): boolean {
    try {
      new URL(text);
    } catch {
      return false;
    }
    return text.startsWith('https://') || text.startsWith('http://');
  }
}
