// A bare harness page of interface code built against the loopback cloud stand-ins, with the
// Dropbox sign-in's callback pages served from public/ (for the notes and export tests).
import fs from 'node:fs';
import path from 'node:path';
import { build } from 'esbuild';
import type { Browser, Page } from 'playwright-core';
import type { CloudStandin } from '../../tests/standins/cloud.mjs';
import { BASE_URL } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const PUBLIC = path.resolve(__dirname, '..', 'public');

/** The harness `entry` (a file of e2e/) bundled with a test build's settings for Dropbox. */
export async function buildDropboxHarness(entry: string, cloud: CloudStandin): Promise<string> {
  const env: Record<string, string> = {
    ...cloud.env,
    APP_ENVIRONMENT: 'development',
    APP_DROPBOX_CLIENT_ID: cloud.clients.dropbox.clientId,
    APP_DROPBOX_CLIENT_SECRET: cloud.clients.dropbox.clientSecret!,
    // The connectivity probe: the stand-in (the preview answers as well, also while "offline").
    VITE_CONNECTIVITY_PROBE_URL: `${cloud.origin}/probe`,
  };
  const out = await build({
    entryPoints: [path.resolve(__dirname, entry)],
    bundle: true,
    write: false,
    // A module: the preview's pipeline waits for its optional parts at the top level.
    format: 'esm',
    jsx: 'automatic',
    loader: { '.css': 'empty' },
    // The diagram library names Node's fs and path only inside its file compiler, which a page never calls.
    external: ['fs', 'path'],
    // Only English is needed: the other tables (loaded through Vite's glob import) are left out.
    define: { 'import.meta.env': JSON.stringify(env), 'import.meta.glob': 'globalThis.__noTables', 'process.env.NODE_ENV': '"production"' },
    banner: { js: 'globalThis.__noTables = () => ({});' },
    logLevel: 'silent',
  });
  return out.outputFiles[0].text;
}

/** A fresh context and page holding the harness at `name` on the preview's origin. */
export async function openDropboxHarness(browser: Browser, name: string, bundle: string): Promise<Page> {
  const url = `${BASE_URL}${name}`;
  const context = await browser.newContext();
  await context.grantPermissions(['local-network-access']);
  context.setDefaultTimeout(HANG_LIMIT_MS);
  await context.route(url, (r) => r.fulfill({ contentType: 'text/html', body: '<!doctype html><div id="harness"></div>' }));
  for (const file of ['dropbox-oauth-callback.html', 'oauth-callback.js']) {
    await context.route(`${BASE_URL}${file}*`, (r) =>
      r.fulfill({ contentType: file.endsWith('.js') ? 'text/javascript' : 'text/html', body: fs.readFileSync(path.join(PUBLIC, file), 'utf8') }),
    );
  }
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.addScriptTag({ content: bundle, type: 'module' });
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: HANG_LIMIT_MS }).catch(() => {
    throw new Error(`The harness did not start: ${errors.join('; ')}`);
  });
  return page;
}
