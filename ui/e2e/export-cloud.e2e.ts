// The exports' cloud target in Chromium against the loopback Dropbox stand-in: the Export dialog's
// "Save to Cloud" tile stores a copy as a new note while the document stays as it is, and an
// encrypted export goes through the save-location and file-name dialogs to a ".qvlt" upload.
import fs from 'node:fs';
import path from 'node:path';
import { build } from 'esbuild';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../tests/standins/cloud.mjs';
import { decryptBytesToText } from '../src/files/qvlt';
import { BASE_URL, launchBrowser } from './browser';

let browser: Browser;
let cloud: CloudStandin;
let bundle: string;
const HARNESS_URL = `${BASE_URL}export-harness.html`;
const PUBLIC = path.resolve(__dirname, '..', 'public');

beforeAll(async () => {
  cloud = await startCloudStandin();
  const env: Record<string, string> = {
    ...cloud.env,
    APP_ENVIRONMENT: 'development',
    APP_DROPBOX_CLIENT_ID: cloud.clients.dropbox.clientId,
    APP_DROPBOX_CLIENT_SECRET: cloud.clients.dropbox.clientSecret!,
    VITE_CONNECTIVITY_PROBE_URL: `${cloud.origin}/probe`,
  };
  const out = await build({
    entryPoints: [path.resolve(__dirname, 'export-harness.tsx')],
    bundle: true,
    write: false,
    format: 'iife',
    jsx: 'automatic',
    loader: { '.css': 'empty' },
    define: { 'import.meta.env': JSON.stringify(env), 'import.meta.glob': 'globalThis.__noTables', 'process.env.NODE_ENV': '"production"' },
    banner: { js: 'globalThis.__noTables = () => ({});' },
    logLevel: 'silent',
  });
  bundle = out.outputFiles[0].text;
  browser = await launchBrowser();
}, 60_000);
afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
});

async function openHarness(): Promise<Page> {
  const context = await browser.newContext();
  await context.grantPermissions(['local-network-access']);
  context.setDefaultTimeout(15_000);
  await context.route(HARNESS_URL, (r) => r.fulfill({ contentType: 'text/html', body: '<!doctype html><div id="harness"></div>' }));
  for (const file of ['dropbox-oauth-callback.html', 'oauth-callback.js']) {
    await context.route(`${BASE_URL}${file}*`, (r) =>
      r.fulfill({ contentType: file.endsWith('.js') ? 'text/javascript' : 'text/html', body: fs.readFileSync(path.join(PUBLIC, file), 'utf8') }),
    );
  }
  const page = await context.newPage();
  await page.goto(HARNESS_URL);
  await page.addScriptTag({ content: bundle });
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: 5_000 });
  return page;
}

const toast = (page: Page, text: string) => page.locator('#toasts li', { hasText: text }).first().waitFor();
const entry = (name: string) => cloud.dropbox.entries.get(`/rizurazede/${name}`.toLowerCase());

it('exports a copy and an encrypted upload to a connected Dropbox', async () => {
  const page = await openHarness();
  await page.click('#open-notes');
  await page.locator('.rorodivoz-provider', { hasText: 'Dropbox' }).getByRole('button').click();
  await toast(page, 'Connected to Dropbox');
  await page.click('.rorodivoz-close');
  const text = '# Plans\n\nexported from the editor';
  await page.fill('#editor', text);

  await page.click('#open-exports');
  await page.locator('.export-cloud-section .export-tile', { hasText: 'Dropbox' }).click();
  expect(await page.textContent('.file-name-modal h2')).toBe(' Enter note title');
  await page.fill('.file-name-input', '  Copy of plans ');
  await page.press('.file-name-input', 'Enter');
  await toast(page, 'Exported to dropbox successfully!');
  expect(entry('copy-of-plans.md')!.content!.toString()).toBe(text);
  expect(await page.evaluate(() => (window as any).appState().file.cloudNote)).toBeNull();

  await page.click('#open-exports');
  await page.locator('.export-tile', { hasText: 'Export Encrypted' }).click();
  await page.fill('.password-modal input', 'cloud-pass');
  await page.press('.password-modal input', 'Enter');
  const tiles = page.locator('.save-location-tile-title');
  await page.locator('.save-location-modal').waitFor();
  expect(await tiles.allTextContents()).toEqual(['Local Filesystem', 'Dropbox']);
  await page.locator('.save-location-tile', { hasText: 'Dropbox' }).click();
  await page.fill('.file-name-input', 'Vault');
  await page.click('.file-name-modal .modal-button.primary');
  await toast(page, 'Encrypted file uploaded successfully!');
  const stored = entry('vault.qvlt')!.content!;
  expect(decryptBytesToText(new Uint8Array(stored), 'cloud-pass')).toBe(text);
  expect(await page.evaluate(() => (window as any).appState().openDialog)).toBeNull();
  await page.context().close();
});
