// Token upkeep of the browser-mode pop-up providers (Dropbox, Box): the tokens live in the
// credential store and are refreshed within their last five minutes.
import { cloudCredentialManager } from '../auth/credentials';

const REFRESH_MARGIN_MS = 300_000;

// A refresh token is single-use with Box: callers that find the token near its end at the same
// time share one refresh instead of each spending the same refresh token.
const pendingRefreshes = new Map<string, Promise<string>>();

/** Runs one refresh per provider at a time; callers arriving meanwhile get the same answer. */
export function refreshOnce(provider: string, refreshToken: string, refresh: (refreshToken: string) => Promise<string>): Promise<string> {
  const pending = pendingRefreshes.get(provider);
  if (pending) return pending;
  const run = refresh(refreshToken).finally(() => pendingRefreshes.delete(provider));
  pendingRefreshes.set(provider, run);
  return run;
}

/** The stored access token, refreshed first when less than five minutes are left. */
export async function storedAccessToken(
  provider: string,
  notAuthenticated: string,
  refresh: (refreshToken: string) => Promise<string>,
): Promise<string> {
  const c = await cloudCredentialManager.getCredentials(provider);
  if (!c?.accessToken) throw new Error(notAuthenticated);
  if (c.expiresAt && c.expiresAt.getTime() - Date.now() < REFRESH_MARGIN_MS) {
    if (!c.refreshToken) throw new Error('No refresh token available');
    return refreshOnce(provider, c.refreshToken, refresh);
  }
  return c.accessToken;
}

/** Whether the stored sign-in is usable (an expired token is refreshed when it can be). */
export async function storedSignInUsable(provider: string, refresh: (refreshToken: string) => Promise<string>): Promise<boolean> {
  try {
    const c = await cloudCredentialManager.getCredentials(provider);
    if (!c?.accessToken) return false;
    if (c.expiresAt && c.expiresAt.getTime() <= Date.now()) {
      if (!c.refreshToken) return false;
      await refreshOnce(provider, c.refreshToken, refresh);
    }
    return true;
  } catch {
    return false;
  }
}

/** Revokes the stored access token (a failure is only logged) and forgets the credentials. */
export async function forgetStoredSignIn(
  provider: string,
  revoke: (token: string) => Promise<void>,
  log: { warn(...v: unknown[]): void },
): Promise<void> {
  const c = await cloudCredentialManager.getCredentials(provider);
  if (c?.accessToken) {
    try {
      await revoke(c.accessToken);
    } catch (error) {
      log.warn('Token revocation failed:', error);
    }
  }
  await cloudCredentialManager.removeCredentials(provider);
}
