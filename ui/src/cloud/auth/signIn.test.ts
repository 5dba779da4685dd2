// The whole desktop sign-in road with the native side faked at the shell's bridge object: the
// desktop manager, the native flow, the loopback listener and the system browser (fake), the
// identity-provider stand-in on 127.0.0.1 (real HTTP), the token store (real).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../../../tests/standins/cloud.mjs';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';

type Desktop = typeof import('./desktop');
type Providers = typeof import('./providers');
type Logging = typeof import('./logging');

let cloud: CloudStandin;
let shell: FakeShell;
let desktop: Desktop;
let providers: Providers;
let logging: Logging;
const consoleLines: string[] = [];

beforeAll(async () => {
  cloud = await startCloudStandin();
  for (const [k, v] of Object.entries(cloud.env)) vi.stubEnv(k, v);
  shell = installFakeShell();
  vi.resetModules();
  desktop = await import('./desktop');
  providers = await import('./providers');
  logging = await import('./logging');
});

afterAll(async () => {
  shell.uninstall();
  vi.unstubAllEnvs();
  await cloud.stop();
});

beforeEach(() => {
  localStorage.clear();
  cloud.setConsent('approve');
  shell.browser = 'follow';
  shell.busyPorts.clear();
  shell.opened.length = 0;
  consoleLines.length = 0;
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => {
      consoleLines.push(values.map((v) => (typeof v === 'string' ? v : JSON.stringify(v))).join(' '));
    });
  }
});
afterEach(() => vi.restoreAllMocks());

// One engine for the page, as in the program: the shared one, which registers the Box adapter.
let shared: import('./desktop').DesktopOAuthManager;
function manager(callbackTimeout?: number) {
  if (!shared) {
    shared = desktop.getSharedOAuthManager() as import('./desktop').DesktopOAuthManager;
    expect(shared).toBeInstanceOf(desktop.DesktopOAuthManager);
    expect(desktop.getSharedOAuthManager()).toBe(shared);
    const box = cloud.clients.box;
    shared.registerProvider(
      new providers.BoxOAuthProvider({
        clientId: box.clientId,
        clientSecret: box.clientSecret,
        authorizationUrl: `${cloud.endpoints.boxAccount}/api/oauth2/authorize`,
        tokenUrl: `${cloud.endpoints.boxApi}/oauth2/token`,
        scope: ['root_readwrite'],
        enabled: true,
      }),
    );
  }
  (shared.callbackServer as import('./desktop').DesktopCallbackServer).config.timeout = callbackTimeout ?? 300_000;
  return shared;
}

describe('desktop sign-in', () => {
  it('signs in through a native flow, stores the tokens encrypted, and logs no secret', async () => {
    const m = manager();
    const result = await m.authenticate('box');
    expect(result).toMatchObject({ success: true, provider: 'box' });
    const tokens = result.tokens!;
    expect(tokens.accessToken).toMatch(/^at-box-/);
    expect(await m.isAuthenticated('box')).toBe(true);

    // The consent page carried PKCE and state, and the native flow was completed with the result.
    const authorize = cloud.requestsTo('/api/oauth2/authorize')[0];
    expect(authorize.query).toMatchObject({ response_type: 'code', code_challenge_method: 'S256', scope: 'root_readwrite' });
    expect(authorize.query.redirect_uri).toBe('http://localhost:8080/callback');
    expect(shell.calls.map((c) => c.cmd)).toEqual(
      expect.arrayContaining(['oauth_authenticate', 'oauth_start_server', 'plugin:shell|open', 'oauth_complete_flow']),
    );

    // Nothing secret reaches local storage in the clear, the OAuth log or the console.
    const secrets = [tokens.accessToken, tokens.refreshToken!, cloud.clients.box.clientSecret!];
    const exchange = cloud.requestsTo('/oauth2/token')[0];
    const form = new URLSearchParams(exchange.body.toString());
    secrets.push(form.get('code')!, form.get('code_verifier')!);
    const logged = [
      ...logging.getOAuthLogger().getRecentLogs(1000).map((e) => JSON.stringify(e)),
      logging.getOAuthLogger().exportLogs(),
      ...consoleLines,
      ...Object.keys(localStorage).map((k) => localStorage.getItem(k)!),
    ];
    for (const secret of secrets) {
      expect(secret.length).toBeGreaterThan(8);
      for (const line of logged) expect(line).not.toContain(secret);
    }
  });

  it('joins overlapping sign-ins of one provider and removes tokens on logout before returning', async () => {
    const m = manager();
    const [a, b] = await Promise.all([m.authenticate('box'), m.authenticate('box')]);
    expect(a.success && b.success).toBe(true);
    expect(a.tokens!.accessToken).toBe(b.tokens!.accessToken);
    expect(cloud.requestsTo('/api/oauth2/authorize').length).toBeGreaterThanOrEqual(1);
    const before = cloud.requestsTo('/api/oauth2/authorize').length;
    await m.logout('box');
    expect(localStorage.getItem('rizurazede-oauth-box')).toBeNull();
    expect(await m.isAuthenticated('box')).toBe(false);
    expect(cloud.requestsTo('/api/oauth2/authorize').length).toBe(before);
  });

  it.each([
    ['deny', 'user_cancelled', 'Authentication was cancelled. You can try again when ready.'],
    ['wrong-state', 'csrf_attack', 'A security error occurred. Please try again.'],
  ] as const)('consent %s ends with %s, after one direct retry', async (mode, error, text) => {
    cloud.setConsent(mode);
    const before = cloud.requestsTo('/api/oauth2/authorize').length;
    const result = await manager().authenticate('box');
    expect(result).toMatchObject({ success: false, error, errorDescription: text });
    // The native flow failed, so the engine's own sign-in ran once more directly.
    expect(cloud.requestsTo('/api/oauth2/authorize').length - before).toBe(2);
    expect(localStorage.getItem('rizurazede-oauth-box')).toBeNull();
  });

  it('refuses an error callback whose state belongs to no sign-in of this engine', async () => {
    const m = manager();
    shell.browser = 'ignore';
    const pending = m.authenticate('box');
    await vi.waitFor(() => expect(shell.opened.length).toBeGreaterThan(0));
    shell.emit('oauth-server-callback', { code: null, state: 'not-the-flow-state', error: 'invalid_request', error_description: null });
    await vi.waitFor(() => expect(shell.opened.length).toBeGreaterThan(1));
    shell.emit('oauth-server-callback', { code: null, state: 'still-foreign', error: 'access_denied', error_description: null });
    expect(await pending).toMatchObject({ success: false, error: 'csrf_attack' });
  });

  it('ends a sign-in whose browser never comes back when the listener times out', async () => {
    shell.browser = 'ignore';
    const result = await manager(50).authenticate('box');
    expect(result).toMatchObject({ success: false, error: 'server_error' });
    expect(shell.opened).toHaveLength(2);
  });

  it('refreshes an expired token once for two concurrent callers (single-use refresh tokens)', async () => {
    const m = manager();
    const pair = cloud.issueTokens('box');
    await m.tokenStorage.storeTokens('box', {
      accessToken: pair.access,
      refreshToken: pair.refresh,
      expiresAt: new Date(Date.now() - 1000),
      tokenType: 'Bearer',
    });
    const before = cloud.requestsTo('/box-api/oauth2/token').length;
    const [a, b, ok] = await Promise.all([m.getValidTokens('box'), m.getValidTokens('box'), m.refreshTokens('box')]);
    expect(cloud.requestsTo('/box-api/oauth2/token').length - before).toBe(1);
    expect(a?.accessToken).toBeDefined();
    expect(a?.accessToken).toBe(b?.accessToken);
    expect(a?.accessToken).not.toBe(pair.access);
    expect(ok).toBe(true);
    expect(cloud.isRevoked(pair.refresh)).toBe(true);
    // The rotated refresh token was stored and still works.
    expect((await m.tokenStorage.getTokens('box'))?.refreshToken).not.toBe(pair.refresh);
    expect(await m.refreshTokens('box')).toBe(true);
  });

  it('drops tokens whose refresh the provider refuses', async () => {
    const m = manager();
    await m.tokenStorage.storeTokens('box', {
      accessToken: 'stale',
      refreshToken: 'rt-unknown',
      expiresAt: new Date(Date.now() - 1000),
      tokenType: 'Bearer',
    });
    expect(await m.refreshTokensWithErrorHandling('box')).toEqual({
      success: false,
      error: 'The authentication code is invalid or expired. Please try again.',
      requiresReauth: true,
    });
    expect(localStorage.getItem('rizurazede-oauth-box')).toBeNull();
  });
});

describe('PKCE', () => {
  it('matches the example of RFC 7636', async () => {
    const { base64UrlEncode, sha256Bytes, OAuthStateManager } = await import('./OAuthManager');
    expect(base64UrlEncode(sha256Bytes('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk'))).toBe(
      'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
    );
    const states = new OAuthStateManager();
    const { codeVerifier, codeChallenge } = states.generatePKCE();
    expect(codeVerifier).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(codeChallenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const record = states.createAuthState('box', 'http://localhost:8080/callback');
    expect(states.validateState(record.state)).toBe(record);
    expect(states.validateState(record.state)).toBeNull();
  });
});
