// How a storage provider signs in and where its access token comes from. Each service has one
// provider class that is handed one of these: the desktop bridge (the shared OAuth engine, below)
// or a browser sign-in of its own (a pop-up with PKCE, Identity Services, MSAL).
import { createLogger, withTimeout, type Logger } from '../../platform';
import { getSharedOAuthManager } from '../auth/desktop';
import type { OAuthProviderConfig } from '../auth/config';
import type { OAuthManager } from '../auth/OAuthManager';
import type { OAuthProvider } from '../auth/providers';
import type { CloudContent, CloudFile, CloudStorageProvider, ProviderAuthResult } from './types';

export interface ProviderSignIn {
  /** Signs the user in (the provider has checked its settings first). */
  signIn(): Promise<ProviderAuthResult>;
  /** Whether a usable sign-in is held; never throws. */
  isAuthenticated(): Promise<boolean>;
  /** A usable access token, or a failure with the sign-in's own text. */
  accessToken(): Promise<string>;
  /** Forgets the sign-in (revoking its token where the service offers that). */
  signOut(): Promise<void>;
  /** After a refused token (401): a token to repeat the request with once, or null. */
  renew?(): Promise<string | null>;
  /** False when this build lacks what this sign-in needs. */
  isSetUp?(): boolean;
}

export interface EngineSignInOptions {
  /** Gives up after this many milliseconds with "Authentication timeout". */
  timeoutMs?: number;
  /** Turns a raised failure's message into the user text. */
  describeFailure?: (message: string) => string;
  /** The failure when the engine holds no tokens. */
  missingTokens?: string;
  /** A failed sign-in is raised instead of answered, so that the caller may retry it. */
  raise?: boolean;
  /** A refused token is renewed through the engine's refresh. */
  renews?: boolean;
}

/**
 * The desktop bridge: the shared OAuth engine signs in through a native flow (system browser and
 * loopback listener), keeps, validates and refreshes the tokens. The provider's adapter is
 * registered with the engine at construction.
 */
export class EngineSignIn<A extends OAuthProvider = OAuthProvider> implements ProviderSignIn {
  readonly engine: OAuthManager;
  renew?: () => Promise<string | null>;

  constructor(
    readonly adapter: A,
    private readonly options: EngineSignInOptions = {},
  ) {
    this.engine = getSharedOAuthManager();
    this.engine.registerProvider(adapter);
    if (options.renews) this.renew = async () => ((await this.engine.refreshTokens(adapter.name)) ? this.accessToken() : null);
  }

  async signIn(): Promise<ProviderAuthResult> {
    const result = await signInThroughEngine(this.engine, this.adapter.name, this.options);
    if (!result.success && this.options.raise) throw new Error(result.error);
    return result;
  }

  async isAuthenticated(): Promise<boolean> {
    try {
      return (await this.engine.isAuthenticated(this.adapter.name)) === true;
    } catch {
      return false;
    }
  }

  async accessToken(): Promise<string> {
    const tokens = await this.engine.getValidTokens(this.adapter.name);
    if (!tokens) throw new Error(this.options.missingTokens ?? 'No valid OAuth tokens found. Please authenticate first.');
    return tokens.accessToken;
  }

  signOut(): Promise<void> {
    return this.engine.logout(this.adapter.name);
  }
}

/** An adapter's settings from a service's credentials record, with the addresses given. */
export function adapterSettings(
  config: { CLIENT_ID: string; CLIENT_SECRET: string; SCOPES: string[] },
  addresses: Partial<Pick<OAuthProviderConfig, 'authorizationUrl' | 'tokenUrl'>> = {},
): Partial<OAuthProviderConfig> {
  return { clientId: config.CLIENT_ID, clientSecret: config.CLIENT_SECRET, scope: config.SCOPES, ...addresses, enabled: true };
}

async function signInThroughEngine(engine: OAuthManager, provider: string, options: EngineSignInOptions): Promise<ProviderAuthResult> {
  try {
    const run = engine.authenticate(provider);
    const result = await (options.timeoutMs ? withTimeout(run, options.timeoutMs, () => new Error('Authentication timeout')) : run);
    if (result.success && result.tokens) {
      return {
        success: true,
        accessToken: result.tokens.accessToken,
        refreshToken: result.tokens.refreshToken,
        expiresAt: result.tokens.expiresAt,
      };
    }
    if (result.success) return { success: false, error: 'OAuth authentication succeeded but no tokens received' };
    return { success: false, error: result.errorDescription || 'OAuth authentication failed' };
  } catch (error) {
    if (!(error instanceof Error)) return { success: false, error: 'Authentication failed' };
    return { success: false, error: options.describeFailure?.(error.message) ?? (error.message || 'Authentication failed') };
  }
}

/** A service's names, and its settings check: whether this build carries them, and what to say when not. */
export interface CloudService {
  name: string;
  displayName: string;
  icon: string;
  configured(): boolean;
  message(): string;
}

export type ProviderLog = Pick<Logger, 'log' | 'warn' | 'error'>;

/**
 * What every service's provider class shares: the sign-in it is handed answers for signing in,
 * the sign-in state and the access token; `disconnect` signs out and forgets the folder id.
 */
export abstract class SignedInProvider implements CloudStorageProvider {
  readonly name: string;
  readonly displayName: string;
  readonly icon: string;
  /** The application folder's id once found or created (services that keep it). */
  applicationFolderId: string | null = null;

  protected readonly log: ProviderLog;

  /** `log` is a logger, or the tag to make one with. */
  constructor(
    protected readonly settings: CloudService,
    readonly signIn: ProviderSignIn,
    log: ProviderLog | string,
  ) {
    this.log = typeof log === 'string' ? createLogger(log) : log;
    this.name = settings.name;
    this.displayName = settings.displayName;
    this.icon = settings.icon;
    if (!settings.configured()) this.log.warn(settings.message());
  }

  isSetUp(): boolean {
    return this.settings.configured();
  }

  async authenticate(): Promise<ProviderAuthResult> {
    if (!this.settings.configured()) return { success: false, error: this.settings.message() };
    return this.signIn.signIn();
  }

  isAuthenticated(): Promise<boolean> {
    return this.signIn.isAuthenticated();
  }

  /** Signs out; the folder id is forgotten also when that fails. */
  async disconnect(): Promise<void> {
    try {
      await this.signIn.signOut();
    } catch (error) {
      this.log.error('Error during disconnect:', error);
      if (this.raisesSignOutFailure()) throw error;
    } finally {
      this.applicationFolderId = null;
    }
  }

  protected raisesSignOutFailure(): boolean {
    return true;
  }

  protected getValidAccessToken(): Promise<string> {
    return this.signIn.accessToken();
  }

  abstract createApplicationFolder(): Promise<string>;
  abstract listFiles(folderId: string): Promise<CloudFile[]>;
  abstract downloadFile(fileId: string): Promise<CloudContent>;
  abstract uploadFile(folderId: string, fileName: string, content: CloudContent): Promise<CloudFile>;
  abstract updateFile(fileId: string, content: CloudContent): Promise<CloudFile>;
  abstract deleteFile(fileId: string): Promise<void>;
}
