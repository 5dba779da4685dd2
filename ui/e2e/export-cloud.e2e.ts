// The exports' cloud target in Chromium against the loopback Dropbox stand-in: the Export dialog's
// "Save to Cloud" tile stores a copy as a new note while the document stays as it is, and an
// encrypted export goes through the save-location and file-name dialogs to a ".qvlt" upload.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../tests/standins/cloud.mjs';
import { decryptBytesToText } from '../src/vault/qvlt';
import { launchBrowser } from './browser';
import { buildDropboxHarness, openDropboxHarness } from './standin-harness';

let browser: Browser;
let cloud: CloudStandin;
let bundle: string;

beforeAll(async () => {
  cloud = await startCloudStandin();
  bundle = await buildDropboxHarness('export-harness.tsx', cloud);
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
});

const openHarness = () => openDropboxHarness(browser, 'export-harness.html', bundle);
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
