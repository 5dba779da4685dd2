// The pop-up sign-in of browser mode (Dropbox and Box): authorization code with PKCE and state in
// a pop-up window, whose callback page hands the code back by a window message or, when the
// opener is gone, through session storage. The waiting sign-in watches the message, polls every
// 500 ms and gives up after 300 s; whichever watcher ends the wait stops the others first, so a
// code is exchanged at most once. The tokens live in the credential store, refreshed within their
// last five minutes.
import { messageOf } from '../../platform';
import { base64UrlEncode } from '../auth/OAuthManager';
import { cloudCredentialManager } from '../auth/credentials';
import type { ProviderSignIn } from './signIn';
import { forgetStoredSignIn, refreshOnce, storedAccessToken, storedSignInUsable } from './storedTokens';
import type { ProviderAuthResult } from './types';

const POLL_MS = 500;
const WAIT_LIMIT_MS = 300_000;
const CODE_FRESH_MS = 60_000;
const UNRESERVED = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~';
export const STATE_MISMATCH_TEXT = 'The sign-in answer did not belong to this sign-in. Please try again.';

export function generateRandomString(length: number): string {
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  let out = '';
  for (const b of bytes) out += UNRESERVED[b % UNRESERVED.length];
  return out;
}

export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier)));
  return base64UrlEncode(digest);
}

export interface PopupSignInConfig {
  /** "dropbox" or "box": the session keys "<prefix>_pkce_verifier", ..., the message type
   * "<prefix>_oauth_callback", the callback page "<prefix>-oauth-callback.html", the window name
   * "<prefix>_auth" and the credential store's provider name. */
  prefix: string;
  displayName: string;
  settings: { CLIENT_ID: string; CLIENT_SECRET: string; REDIRECT_URI: string; SCOPES: string[] };
  /** The consent page, and the fields its query takes beyond the standard ones. */
  authorizeUrl: string;
  authorizeExtras?: Record<string, string>;
  /** Where codes are exchanged and tokens refreshed. */
  tokenUrl: string;
  revokeToken(token: string): Promise<void>;
  log: { warn(...values: unknown[]): void; error(...values: unknown[]): void };
}

interface TokenAnswer {
  access_token: string;
  refresh_token?: string;
  expires_in: number;
  scope?: string;
  account_id?: string;
}

interface CallbackData {
  type?: string;
  code?: string;
  error?: string;
  state?: string;
}

export class PopupSignIn implements ProviderSignIn {
  constructor(private readonly c: PopupSignInConfig) {}

  private key(name: string): string {
    return `${this.c.prefix}_${name}`;
  }

  private readonly refresh = (refreshToken: string) => this.refreshAccessToken(refreshToken);

  accessToken(): Promise<string> {
    return storedAccessToken(this.c.prefix, `Not authenticated with ${this.c.displayName}`, this.refresh);
  }

  isAuthenticated(): Promise<boolean> {
    return storedSignInUsable(this.c.prefix, this.refresh);
  }

  /** A refresh with the stored refresh token (one at a time), or null without one. */
  async renew(): Promise<string | null> {
    const c = await cloudCredentialManager.getCredentials(this.c.prefix);
    return c?.refreshToken ? refreshOnce(this.c.prefix, c.refreshToken, this.refresh) : null;
  }

  /** Revokes the token (a failure only logged) and forgets the credentials, also when that fails. */
  async signOut(): Promise<void> {
    try {
      await forgetStoredSignIn(this.c.prefix, (token) => this.c.revokeToken(token), this.c.log);
    } catch (error) {
      await cloudCredentialManager.removeCredentials(this.c.prefix);
      throw error;
    }
  }

  buildAuthorizationUrl(challenge: string, state: string): string {
    const { CLIENT_ID, REDIRECT_URI, SCOPES } = this.c.settings;
    const query = new URLSearchParams({
      client_id: CLIENT_ID,
      response_type: 'code',
      redirect_uri: REDIRECT_URI,
      code_challenge: challenge,
      code_challenge_method: 'S256',
      ...this.c.authorizeExtras,
      state,
      scope: SCOPES.join(' '),
    });
    return `${this.c.authorizeUrl}?${query}`;
  }

  private async tokenRequest(form: Record<string, string>, failure: string): Promise<TokenAnswer> {
    const response = await fetch(this.c.tokenUrl, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ ...form, client_id: this.c.settings.CLIENT_ID, client_secret: this.c.settings.CLIENT_SECRET }),
    });
    if (!response.ok) throw new Error(`${failure}: ${response.status} ${await response.text()}`);
    return (await response.json()) as TokenAnswer;
  }

  /** Exchanges the code (with the verifier) for tokens and stores them. */
  async exchangeCodeForToken(code: string, verifier: string): Promise<ProviderAuthResult> {
    try {
      const form = { code, grant_type: 'authorization_code', redirect_uri: this.c.settings.REDIRECT_URI, code_verifier: verifier };
      const data = await this.tokenRequest(form, 'Token exchange failed');
      const expiresAt = new Date(Date.now() + data.expires_in * 1000);
      await cloudCredentialManager.saveCredentials({
        provider: this.c.prefix,
        accessToken: data.access_token,
        refreshToken: data.refresh_token ?? '',
        expiresAt,
        scope: data.scope ?? this.c.settings.SCOPES.join(' '),
        userId: data.account_id ?? '',
      });
      return { success: true, accessToken: data.access_token, refreshToken: data.refresh_token, expiresAt };
    } catch (error) {
      this.c.log.error('Token exchange error:', error);
      throw error;
    }
  }

  /** A new access token for the refresh token, stored with the refresh token the answer gives (else the old one). */
  async refreshAccessToken(refreshToken: string): Promise<string> {
    try {
      const data = await this.tokenRequest({ grant_type: 'refresh_token', refresh_token: refreshToken }, 'Token refresh failed');
      await cloudCredentialManager.updateCredentials(this.c.prefix, {
        accessToken: data.access_token,
        refreshToken: data.refresh_token || refreshToken,
        expiresAt: new Date(Date.now() + data.expires_in * 1000),
      });
      return data.access_token;
    } catch (error) {
      this.c.log.error('Token refresh error:', error);
      throw error;
    }
  }

  async signIn(): Promise<ProviderAuthResult> {
    try {
      const verifier = generateRandomString(128);
      const challenge = await pkceChallenge(verifier);
      const state = generateRandomString(32);
      sessionStorage.setItem(this.key('pkce_verifier'), verifier);
      sessionStorage.setItem(this.key('auth_state'), state);
      const url = this.buildAuthorizationUrl(challenge, state);
      const popup = window.open(url, `${this.c.prefix}_auth`, 'width=600,height=700,noopener=no');
      if (!popup) return { success: false, error: 'Failed to open authorization window. Please allow popups for this site.' };
      return await this.waitForOAuthCallback(popup);
    } catch (error) {
      return { success: false, error: messageOf(error, 'Authentication failed') };
    }
  }

  /** Whether a returned state is the one this sign-in sent. */
  private stateMatches(returned: string | null | undefined): boolean {
    const sent = sessionStorage.getItem(this.key('auth_state'));
    return !!sent && returned === sent;
  }

  private async exchange(code: string): Promise<ProviderAuthResult> {
    const verifier = sessionStorage.getItem(this.key('pkce_verifier'));
    if (!verifier) return { success: false, error: 'PKCE verifier not found' };
    try {
      const result = await this.exchangeCodeForToken(code, verifier);
      sessionStorage.removeItem(this.key('pkce_verifier'));
      sessionStorage.removeItem(this.key('auth_state'));
      return result;
    } catch (error) {
      return { success: false, error: messageOf(error, 'Token exchange failed') };
    }
  }

  waitForOAuthCallback(popup: Window): Promise<ProviderAuthResult> {
    return new Promise<ProviderAuthResult>((resolve) => {
      let ended = false;
      let messageSeen = false;
      const stop = () => {
        ended = true;
        clearInterval(poll);
        window.removeEventListener('message', onMessage);
      };
      const finish = (result: ProviderAuthResult | Promise<ProviderAuthResult>) => void Promise.resolve(result).then(resolve);
      const withCode = (code: string, state: string | null | undefined) =>
        this.stateMatches(state) ? this.exchange(code) : Promise.resolve({ success: false, error: STATE_MISMATCH_TEXT });

      const onMessage = (event: MessageEvent) => {
        // Only the pop-up this sign-in opened, showing a page of this program's own origin.
        if (event.origin !== window.location.origin || event.source !== popup) {
          this.c.log.warn('Ignored a sign-in message from another window or origin:', event.origin);
          return;
        }
        const data = event.data as CallbackData | null;
        if (!data || data.type !== `${this.c.prefix}_oauth_callback` || ended) return;
        messageSeen = true;
        stop();
        if (data.error) finish({ success: false, error: data.error });
        else if (data.code) finish(withCode(data.code, data.state));
      };

      const tick = () => {
        if (ended) return;
        const code = sessionStorage.getItem(this.key('oauth_code'));
        const stamp = sessionStorage.getItem(this.key('oauth_timestamp'));
        const state = sessionStorage.getItem(this.key('oauth_state'));
        const takeStored = () => {
          sessionStorage.removeItem(this.key('oauth_code'));
          sessionStorage.removeItem(this.key('oauth_timestamp'));
          sessionStorage.removeItem(this.key('oauth_state'));
        };
        if (code && stamp && Date.now() - Number(stamp) < CODE_FRESH_MS) {
          stop();
          if (!popup.closed) popup.close();
          takeStored();
          return finish(withCode(code, state));
        }
        if (popup.closed) {
          stop();
          if (code && !messageSeen) {
            takeStored();
            if (sessionStorage.getItem(this.key('pkce_verifier'))) return finish(withCode(code, state));
          }
          if (!messageSeen) finish({ success: false, error: 'Authentication window was closed' });
          return;
        }
        let address: string;
        try {
          address = popup.location.href;
        } catch {
          return; // another origin's page
        }
        if (!address.includes(`/${this.c.prefix}-oauth-callback.html`)) return;
        stop();
        popup.close();
        const q = new URL(address).searchParams;
        const error = q.get('error');
        if (error) return finish({ success: false, error: q.get('error_description') || error });
        const found = q.get('code');
        if (found) finish(withCode(found, q.get('state')));
      };

      window.addEventListener('message', onMessage);
      const poll = setInterval(tick, POLL_MS);
      // Ends a wait nothing else ended (also one whose exchange is still running); a sign-in that
      // already has its result is not changed.
      setTimeout(() => {
        if (!ended) {
          stop();
          if (!messageSeen && !popup.closed) popup.close();
        }
        resolve({ success: false, error: 'Authentication timeout' });
      }, WAIT_LIMIT_MS);
    });
  }
}
