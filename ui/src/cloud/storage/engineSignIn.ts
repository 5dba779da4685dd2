// Sign-in of the desktop storage providers through the shared OAuth engine.
import { withTimeout } from '../../platform';
import type { OAuthManager } from '../auth/OAuthManager';
import type { ProviderAuthResult } from './types';

export interface EngineSignInOptions {
  /** Gives up after this many milliseconds with "Authentication timeout". */
  timeoutMs?: number;
  /** Turns a raised failure's message into the user text. */
  describeFailure?: (message: string) => string;
}

export async function signInThroughEngine(
  engine: OAuthManager,
  provider: string,
  options: EngineSignInOptions = {},
): Promise<ProviderAuthResult> {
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

/** The engine's access token for a provider, or the given error when it has none. */
export async function engineAccessToken(engine: OAuthManager, provider: string, missing: string): Promise<string> {
  const tokens = await engine.getValidTokens(provider);
  if (!tokens) throw new Error(missing);
  return tokens.accessToken;
}

/** Whether the engine holds usable tokens for a provider; never throws. */
export async function engineIsAuthenticated(engine: OAuthManager, provider: string): Promise<boolean> {
  try {
    return (await engine.isAuthenticated(provider)) === true;
  } catch {
    return false;
  }
}

/** The engine's logout for a provider; a failure is logged and thrown on. */
export async function engineLogout(engine: OAuthManager, provider: string, log: { error(...v: unknown[]): void }): Promise<void> {
  try {
    await engine.logout(provider);
  } catch (error) {
    log.error('Error during disconnect:', error);
    throw error;
  }
}
