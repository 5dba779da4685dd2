// Browser-mode cloud providers in Chromium against the loopback stand-ins: the pop-up sign-ins of
// Dropbox and Box with their real callback pages, and the local library over real folder handles
// (the browser's private file system) with its IndexedDB copies.
import fs from 'node:fs';
import path from 'node:path';
import { build } from 'esbuild';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../tests/standins/cloud.mjs';
import { gisClientScript } from '../../tests/standins/gis.mjs';
import { BASE_URL, launchBrowser } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
let cloud: CloudStandin;
let bundle: string;
let onedriveCallback: string;
const MS_LOGIN = 'https://login.microsoftonline.com';
// The identity-services script host of the build: the real one, answered by a stand-in script.
const GOOGLE_ACCOUNTS = 'https://accounts.google.com';
let gisScriptRequests = 0;
const HARNESS_URL = `${BASE_URL}cloud-harness.html`;
const PUBLIC = path.resolve(__dirname, '..', 'public');

beforeAll(async () => {
  cloud = await startCloudStandin();
  // MSAL accepts only an https authority: the real sign-in host stays, and the browser context
  // routes its requests to the identity stand-in (see openHarness).
  const { VITE_MS_LOGIN_URL: _loopbackLogin, VITE_GOOGLE_ACCOUNTS_URL: _loopbackAccounts, ...roles } = cloud.env;
  const env: Record<string, string> = {
    ...roles,
    APP_ENVIRONMENT: 'development',
    APP_HOSTED_WEB_ORIGIN: new URL(BASE_URL).origin,
    APP_GOOGLE_CLIENT_ID: cloud.clients.google.clientId,
    APP_GOOGLE_API_KEY: 'AIzaSyA-0123456789abcdefghijklmnopqrstu',
    APP_DROPBOX_CLIENT_ID: cloud.clients.dropbox.clientId,
    APP_DROPBOX_CLIENT_SECRET: cloud.clients.dropbox.clientSecret!,
    APP_BOX_CLIENT_ID: cloud.clients.box.clientId,
    APP_BOX_CLIENT_SECRET: cloud.clients.box.clientSecret!,
    APP_ONEDRIVE_CLIENT_ID: cloud.clients.onedrive.clientId,
  };
  const out = await build({
    entryPoints: [path.resolve(__dirname, 'cloud-harness.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    jsx: 'automatic',
    loader: { '.css': 'empty' },
    define: { 'import.meta.env': JSON.stringify(env), 'process.env.NODE_ENV': '"production"' },
    logLevel: 'silent',
  });
  bundle = out.outputFiles[0].text;
  const bridge = await build({
    entryPoints: [path.resolve(__dirname, '..', 'src', 'cloud', 'callback', 'onedrive.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    define: { 'import.meta.env': JSON.stringify(env) },
    logLevel: 'silent',
  });
  onedriveCallback = bridge.outputFiles[0].text;
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
});

/** The security policy of the built page (ui/dist/index.html). */
function builtPagePolicy(): string {
  const html = fs.readFileSync(path.resolve(__dirname, '..', 'dist', 'index.html'), 'utf8');
  return /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html)![1];
}

/**
 * A page of the preview's origin with the harness; callback pages and the Box relay routed. With
 * `policy` the page carries the built page's security policy and loads the harness as a script of
 * its own origin, as the program loads its code.
 */
async function openHarness(options: { policy?: boolean } = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext();
  // The routed harness page counts as public; it may reach the loopback stand-ins.
  await context.grantPermissions(['local-network-access']);
  context.setDefaultTimeout(HANG_LIMIT_MS);
  const [head, body] = options.policy
    ? [`<meta http-equiv="Content-Security-Policy" content="${builtPagePolicy()}">`, '<script src="./cloud-harness.js"></script>']
    : ['', ''];
  await context.route(HARNESS_URL, (r) => r.fulfill({ contentType: 'text/html', body: `<!doctype html><head>${head}</head><body>${body}</body>` }));
  await context.route(`${BASE_URL}cloud-harness.js`, (r) => r.fulfill({ contentType: 'text/javascript', body: bundle }));
  // The identity-services client script, answered with a token the stand-in issued.
  await context.route(`${GOOGLE_ACCOUNTS}/gsi/client`, (r) => {
    gisScriptRequests++;
    return r.fulfill({
      contentType: 'text/javascript',
      body: gisClientScript({ clientId: cloud.clients.google.clientId, accessToken: cloud.issueTokens('google').access }),
    });
  });
  for (const file of ['dropbox-oauth-callback.html', 'box-oauth-callback.html', 'oauth-callback.js']) {
    await context.route(`${BASE_URL}${file}*`, (r) =>
      r.fulfill({
        contentType: file.endsWith('.js') ? 'text/javascript' : 'text/html',
        body: fs.readFileSync(path.join(PUBLIC, file), 'utf8'),
      }),
    );
  }
  // The Box token relay of the deployment, here forwarding to the Box stand-in.
  await context.route(`${BASE_URL}api/box-oauth/oauth2/**`, async (r) => {
    const target = r.request().url().endsWith('/revoke') ? 'revoke' : 'token';
    const res = await fetch(`${cloud.endpoints.boxApi}/oauth2/${target}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: r.request().postData() ?? '',
    });
    await r.fulfill({ status: res.status, contentType: 'application/json', body: await res.text() });
  });
  // OneDrive's callback page: MSAL's redirect bridge, built from the program's own module.
  await context.route(`${BASE_URL}onedrive-oauth-callback.html*`, (r) =>
    r.fulfill({ contentType: 'text/html', body: '<!doctype html><p>Processing authentication...</p><script src="./onedrive-callback.js"></script>' }),
  );
  await context.route(`${BASE_URL}onedrive-callback.js`, (r) => r.fulfill({ contentType: 'text/javascript', body: onedriveCallback }));
  // The Microsoft sign-in host, answered by the identity stand-in: nothing leaves the machine.
  await context.route(`${MS_LOGIN}/**`, async (r) => {
    const url = new URL(r.request().url());
    const res = await fetch(`${cloud.endpoints.msLogin}${url.pathname}${url.search}`, {
      method: r.request().method(),
      headers: { 'Content-Type': r.request().headers()['content-type'] ?? 'text/plain' },
      body: r.request().method() === 'GET' ? undefined : (r.request().postData() ?? ''),
      redirect: 'manual',
    });
    const headers: Record<string, string> = { 'Access-Control-Allow-Origin': '*' };
    const location = res.headers.get('location');
    if (location) headers.Location = location;
    await r.fulfill({ status: res.status, headers, contentType: res.headers.get('content-type') ?? 'application/json', body: await res.text() });
  });
  const page = await context.newPage();
  await page.goto(HARNESS_URL);
  if (!options.policy) await page.addScriptTag({ content: bundle });
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return { context, page };
}

describe('pop-up sign-in of browser mode', () => {
  it.each(['Dropbox', 'Box'] as const)('%s: consent page, callback page, code exchange with the state checked, then files', async (name) => {
    const { context, page } = await openHarness();
    const before = cloud.requests.length;
    const outcome = await page.evaluate(async (cls) => {
      const c = (window as any).cloud;
      const p = new c[`${cls}Provider`]();
      const auth = await p.authenticate();
      if (!auth.success) return { auth };
      const folder = await p.createApplicationFolder();
      const enc = new Uint8Array([81, 86, 76, 84, 48, 50, 0, 255, 7]);
      const note = await p.uploadFile(folder, 'Grüße.md', '# Grüße ✓');
      const secret = await p.uploadFile(folder, 'secret.qvlt', enc);
      const names = (await p.listFiles(folder)).map((f: { name: string }) => f.name).sort();
      const text = await p.downloadFile(note.id);
      const bytes = Array.from((await p.downloadFile(secret.id)) as Uint8Array);
      const signedIn = await p.isAuthenticated();
      return { auth: { success: auth.success, hasToken: !!auth.accessToken }, names, text, bytes, signedIn };
    }, name);
    expect(outcome).toEqual({
      auth: { success: true, hasToken: true },
      names: ['Grüße.md', 'secret.qvlt'],
      text: '# Grüße ✓',
      bytes: [81, 86, 76, 84, 48, 50, 0, 255, 7],
      signedIn: true,
    });
    const authorize = cloud.requests.slice(before).find((r) => r.path.endsWith('/authorize'))!;
    expect(authorize.query.state).toMatch(/^[A-Za-z0-9._~-]{32}$/);
    expect(authorize.query.code_challenge_method).toBe('S256');
    // Tokens are kept encrypted: nothing of them in local storage in the clear.
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(stored).not.toMatch(/at-(dropbox|box)-/);
    await context.close();
  });

  it('refuses an answer whose state is not the one sent, and a message from another window', async () => {
    const { context, page } = await openHarness();
    cloud.setConsent('wrong-state');
    try {
      const result = await page.evaluate(() => new (window as any).cloud.DropboxProvider().authenticate());
      expect(result).toEqual({ success: false, error: 'The sign-in answer did not belong to this sign-in. Please try again.' });
    } finally {
      cloud.setConsent('approve');
    }
    cloud.setConsent('deny');
    try {
      const denied = await page.evaluate(() => new (window as any).cloud.BoxProvider().authenticate());
      expect(denied).toEqual({ success: false, error: 'The user denied access' });
    } finally {
      cloud.setConsent('approve');
    }
    // A forged message from the page itself (not the pop-up) is ignored; closing the pop-up ends it.
    const closed = await page.evaluate(async () => {
      const realOpen = window.open;
      let popup: Window | null = null;
      window.open = (...args: Parameters<typeof window.open>) => (popup = realOpen.call(window, 'about:blank', args[1], args[2]));
      const pending = new (window as any).cloud.DropboxProvider().authenticate();
      while (!popup) await new Promise((r) => setTimeout(r, 20));
      window.postMessage({ type: 'dropbox_oauth_callback', code: 'forged-code', state: 'x' }, window.location.origin);
      // The forged message is delivered (a task) before the close is looked at.
      await new Promise((r) => setTimeout(r, 0));
      (popup as Window | null)?.close();
      return pending;
    });
    expect(closed).toEqual({ success: false, error: 'Authentication window was closed' });
    expect(cloud.requests.some((r) => r.body.toString().includes('forged-code'))).toBe(false);
    await context.close();
  });
});

describe('Box in the browser after a refused token', () => {
  it('refreshes through the relay and repeats the request once', async () => {
    const { context, page } = await openHarness();
    await page.evaluate(async () => {
      const p = new (window as any).cloud.BoxProvider();
      (window as any).box = p;
      const auth = await p.authenticate();
      if (!auth.success) throw new Error(auth.error);
      (window as any).boxFolder = await p.createApplicationFolder();
    });
    cloud.expireAccessTokens(); // Box now answers 401 to the stored access token
    const before = cloud.requestsTo('/box-api/oauth2/token').length;
    const names = await page.evaluate(async () => {
      const p = (window as any).box;
      await p.uploadFile((window as any).boxFolder, 'after-401.md', 'fresh');
      return (await p.listFiles((window as any).boxFolder)).map((f: { name: string }) => f.name);
    });
    expect(names).toContain('after-401.md');
    expect(cloud.requestsTo('/box-api/oauth2/token').length - before).toBe(1);
    await context.close();
  });
});

describe('Google Drive in the browser', () => {
  it('the page policy lets exactly the identity-services host load scripts', () => {
    const scripts = /script-src ([^;]*)/.exec(builtPagePolicy())![1].trim().split(/\s+/);
    expect(scripts).toEqual(["'self'", "'wasm-unsafe-eval'", GOOGLE_ACCOUNTS]);
  });

  it('under the page policy loads the identity-services script, signs in and uses Drive', async () => {
    const { context, page } = await openHarness({ policy: true });
    const before = gisScriptRequests;
    const outcome = await page.evaluate(async () => {
      const p = new (window as any).cloud.GISGoogleDriveProvider();
      const auth = await p.authenticate();
      if (!auth.success) return { auth };
      const folder = await p.createApplicationFolder();
      const note = await p.uploadFile(folder, 'Grüße.md', '# Drive ✓');
      const names = (await p.listFiles(folder)).map((f: { name: string }) => f.name);
      return { auth: { success: auth.success, hasToken: !!auth.accessToken }, names, text: await p.downloadFile(note.id), signedIn: await p.isAuthenticated() };
    });
    expect(outcome).toEqual({ auth: { success: true, hasToken: true }, names: ['Grüße.md'], text: '# Drive ✓', signedIn: true });
    expect(gisScriptRequests - before).toBe(1);
    await context.close();
  });
});

describe('OneDrive in the browser', () => {
  it('signs in with MSAL 5 in a pop-up against the identity stand-in, then uses Graph', async () => {
    const { context, page } = await openHarness();
    const outcome = await page.evaluate(async () => {
      const p = new (window as any).cloud.MSALOneDriveProvider();
      const auth = await p.authenticate();
      if (!auth.success) return { auth };
      const folder = await p.createApplicationFolder();
      const note = await p.uploadFile(folder, 'Grüße.md', '# OneDrive ✓');
      const text = await p.downloadFile(note.id);
      let big = '';
      try {
        await p.uploadFile(folder, 'big.md', new Uint8Array(4 * 1024 * 1024 + 1));
      } catch (e) {
        big = (e as Error).message;
      }
      return { auth: { success: auth.success, hasToken: !!auth.accessToken }, folder, text, big, signedIn: await p.isAuthenticated() };
    });
    expect(outcome).toEqual({
      auth: { success: true, hasToken: true },
      folder: 'approot',
      text: '# OneDrive ✓',
      big: 'File exceeds maximum upload size of 4MB',
      signedIn: true,
    });
    const authorize = cloud.requests.filter((r) => r.path.endsWith('/consumers/oauth2/v2.0/authorize')).at(-1)!;
    expect(authorize.query).toMatchObject({ client_id: cloud.clients.onedrive.clientId, code_challenge_method: 'S256' });
    await context.close();
  });
});

describe('local library in the browser', () => {
  it('keeps encrypted notes as bytes in its IndexedDB copy and in the real folder', async () => {
    const { context, page } = await openHarness();
    const result = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const dir = await root.getDirectoryHandle(`lib-${Date.now()}`, { create: true });
      const seed = await (await dir.getFileHandle('seed.md', { create: true })).createWritable();
      await seed.write('# Seed');
      await seed.close();
      (window as any).showDirectoryPicker = async () => dir;
      const P = (window as any).cloud.LocalLibraryProvider;
      const p = new P();
      const library = await p.addLibrary('Browser notes');
      const enc = new Uint8Array([81, 86, 76, 84, 48, 50, 1, 2, 250]);
      await Promise.all([p.uploadFile(library.id, 'a.md', 'A'), p.uploadFile(library.id, 'b.md', 'B'), p.uploadFile(library.id, 'c.qvlt', enc)]);
      const fresh = new P(); // a new page's provider: copies and handle from IndexedDB
      const names = (await fresh.listFiles(library.id)).map((f: { name: string }) => f.name).sort();
      const back = await fresh.downloadFile(`${library.id}::c.qvlt`);
      const onDisk = new Uint8Array(await (await (await dir.getFileHandle('c.qvlt')).getFile()).arrayBuffer());
      let refused = '';
      try {
        await fresh.uploadFile(library.id, '../escape.md', 'x');
      } catch (e) {
        refused = (e as Error).message;
      }
      await fresh.removeLibrary(library.id);
      let gone = '';
      try {
        await fresh.updateFile(`${library.id}::a.md`, 'x');
      } catch (e) {
        gone = (e as Error).message;
      }
      return { names, isBytes: back instanceof Uint8Array, back: Array.from(back as Uint8Array), onDisk: Array.from(onDisk), refused, gone };
    });
    expect(result).toEqual({
      names: ['a.md', 'b.md', 'c.qvlt', 'seed.md'],
      isBytes: true,
      back: [81, 86, 76, 84, 48, 50, 1, 2, 250],
      onDisk: [81, 86, 76, 84, 48, 50, 1, 2, 250],
      refused: 'Invalid file name: ../escape.md',
      gone: 'Local library not found',
    });
    await context.close();
  });
});
