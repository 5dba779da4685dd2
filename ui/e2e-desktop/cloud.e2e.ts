// The whole desktop sign-in road: the real program and its loopback listener, the identity
// stand-in, and a system browser that follows the consent page's redirect like a user who agrees
// (an XDG desktop entry registered as the http handler under a private XDG_CONFIG_HOME).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { build } from 'esbuild';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../tests/standins/cloud.mjs';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let cloud: CloudStandin;
let app: DesktopApp;
let dir: string;
let visited: string;
let bundle: string;

beforeAll(async () => {
  cloud = await startCloudStandin();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-signin-'));
  visited = path.join(dir, 'visited.log');
  // The "browser": records the address and follows redirects to the loopback listener.
  const browser = path.join(dir, 'browser.sh');
  fs.writeFileSync(browser, `#!/bin/sh\necho "$1" >> '${visited}'\nexec curl -s -o /dev/null -L --max-redirs 5 --max-time 20 "$1"\n`, { mode: 0o755 });
  const config = path.join(dir, 'config');
  const apps = path.join(dir, 'data', 'applications');
  fs.mkdirSync(config, { recursive: true });
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'rizu-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  fs.writeFileSync(
    path.join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=rizu-test-browser.desktop\nx-scheme-handler/https=rizu-test-browser.desktop\n',
  );
  const out = await build({
    entryPoints: [path.resolve(__dirname, 'cloud-harness.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    define: { 'import.meta.env': JSON.stringify({ ...cloud.env }) },
    logLevel: 'silent',
  });
  bundle = out.outputFiles[0].text;
  app = await launchDesktop({
    env: { XDG_CONFIG_HOME: config, XDG_DATA_HOME: path.join(dir, 'data'), BROWSER: browser, XDG_CURRENT_DESKTOP: '' },
  });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  await app.session.execute(`${bundle}\nreturn true;`);
});

afterAll(async () => {
  await app?.stop();
  await cloud?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const box = () => ({
  clientId: cloud.clients.box.clientId,
  clientSecret: cloud.clients.box.clientSecret!,
  authorizationUrl: `${cloud.endpoints.boxAccount}/api/oauth2/authorize`,
  tokenUrl: `${cloud.endpoints.boxApi}/oauth2/token`,
});

/** Runs `body` in the page with `engine` bound; its value comes back. */
function inPage<T>(body: string): Promise<T> {
  return app.session.executeAsync<T>(
    `const done = arguments[arguments.length - 1];
     const engine = window.cloudDesktop.engine(arguments[0]);
     (async () => { ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
    [box()],
    HANG_LIMIT_MS,
  ).then((r) => {
    const result = r as unknown as { ok: boolean; v: T; e: string };
    if (!result.ok) throw new Error(result.e);
    return result.v;
  });
}

describe('desktop sign-in, the whole road', () => {
  it('signs in through the native flow, the loopback listener and the system browser', async () => {
    const result = await inPage<{ success: boolean; error?: string; status: boolean; stored: boolean }>(`
      const r = await engine.authenticate('box');
      return { success: r.success, ...(r.error ? { error: r.error } : {}), status: await engine.isAuthenticated('box'),
               stored: !!localStorage.getItem('rizurazede-oauth-box') };`);
    expect(result).toEqual({ success: true, status: true, stored: true });
    const opened = fs.readFileSync(visited, 'utf8').trim().split('\n');
    expect(opened).toHaveLength(1);
    const consent = new URL(opened[0]);
    expect(consent.searchParams.get('redirect_uri')).toMatch(/^http:\/\/localhost:808[0-2]\/callback$/);
    expect(consent.searchParams.get('code_challenge_method')).toBe('S256');
    const exchange = cloud.requestsTo('/box-api/oauth2/token').at(-1)!;
    expect(new URLSearchParams(exchange.body.toString()).get('grant_type')).toBe('authorization_code');
  });

  it('refreshes an expired token once for concurrent callers', async () => {
    const before = cloud.requestsTo('/box-api/oauth2/token').length;
    const same = await inPage<boolean>(`
      const t = await engine.tokenStorage.getTokens('box');
      await engine.tokenStorage.storeTokens('box', { ...t, expiresAt: new Date(Date.now() - 1000) });
      const [a, b, ok] = await Promise.all([engine.getValidTokens('box'), engine.getValidTokens('box'), engine.refreshTokens('box')]);
      return ok && !!a && a.accessToken === b.accessToken && a.accessToken !== t.accessToken;`);
    expect(same).toBe(true);
    expect(cloud.requestsTo('/box-api/oauth2/token').length - before).toBe(1);
  });

  it('a refused consent ends the sign-in with user_cancelled', async () => {
    cloud.setConsent('deny');
    try {
      const result = await inPage<{ success: boolean; error?: string }>(`
        const r = await engine.authenticate('box');
        return { success: r.success, error: r.error };`);
      expect(result).toEqual({ success: false, error: 'user_cancelled' });
    } finally {
      cloud.setConsent('approve');
    }
  });
});
