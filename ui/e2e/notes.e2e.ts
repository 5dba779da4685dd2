// The notes library in Chromium against the loopback stand-ins: Dropbox connected through its real
// pop-up sign-in, notes created, opened, edited and saved from the panel, an offline edit saved on
// reconnect, an encrypted note that stays encrypted, and a transfer between a local library (a
// folder of the browser's private file system) and Dropbox with name clashes.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startCloudStandin, type CloudStandin } from '../../tests/standins/cloud.mjs';
import { decryptBytesToText } from '../src/vault/qvlt';
import { launchBrowser } from './browser';
import { buildDropboxHarness, openDropboxHarness } from './standin-harness';

let browser: Browser;
let cloud: CloudStandin;
let bundle: string;
const QVLT = Buffer.from('QVLT02');

beforeAll(async () => {
  cloud = await startCloudStandin();
  bundle = await buildDropboxHarness('notes-harness.tsx', cloud);
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await cloud?.stop();
});

async function openHarness(): Promise<{ context: BrowserContext; page: Page }> {
  const page = await openDropboxHarness(browser, 'notes-harness.html', bundle);
  return { context: page.context(), page };
}

const toast = (page: Page, text: string) => page.locator('#toasts li', { hasText: text }).first().waitFor();
/** How many notices say exactly `text` (the harness keeps every notice). */
const told = (page: Page, text: string) =>
  page.$$eval('#toasts li', (items, t) => items.filter((li) => li.textContent === t).length, text);
const entry = (name: string) => cloud.dropbox.entries.get(`/rizurazede/${name}`.toLowerCase());

async function openPanel(page: Page) {
  if (!(await page.locator('.rorodivoz-sidebar').count())) await page.click('#open-notes');
  await page.waitForSelector('.rorodivoz-sidebar');
  await page.waitForSelector('.rorodivoz-provider:has-text("Dropbox")');
}

async function connectDropbox(page: Page) {
  await openPanel(page);
  const popup = page.waitForEvent('popup');
  await page.locator('.rorodivoz-provider', { hasText: 'Dropbox' }).getByRole('button').click();
  const signIn = await popup;
  await toast(page, 'Connected to Dropbox');
  await page.locator('.rorodivoz-provider.connected', { hasText: 'Dropbox' }).waitFor();
  // The sign-in window closes itself a second later. Closing it ends its share of the browser's
  // offline emulation, which the page sees as an "online" event: wait for it, so a later
  // setOffline is not undone under the test.
  if (!signIn.isClosed()) await signIn.waitForEvent('close');
}

async function openNote(page: Page, title: string) {
  await openPanel(page);
  await page.locator('.rorodivoz-note', { hasText: title }).click();
  await page.waitForSelector('.rorodivoz-sidebar', { state: 'detached' });
}

describe('notes panel in the browser', () => {
  it('connects, lists, opens, edits and saves; a change made elsewhere shows after Sync; an offline edit is saved on reconnect', async () => {
    const { context, page } = await openHarness();
    await connectDropbox(page);

    await page.getByRole('button', { name: 'New Note' }).click();
    await page.fill('input[placeholder="Enter note title..."]', 'Browser note');
    await page.selectOption('.rorodivoz-create select', 'dropbox');
    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await toast(page, 'Created note "Browser note"');
    await page.locator('.rorodivoz-note', { hasText: 'Browser note' }).waitFor();
    expect(await page.textContent('.rorodivoz-notes h3')).toBe('Notes (1)');
    // One action, one notice: the panel does not repeat what the manager told.
    expect(await told(page, 'Created note "Browser note"')).toBe(1);

    await openNote(page, 'Browser note');
    expect(await told(page, 'Opened "Browser note"')).toBe(1);
    expect(await page.inputValue('#editor')).toMatch(/^# Browser note\n\nCreated on /);
    await page.fill('#editor', '# Browser note\n\nedited in the page');
    expect(await page.getAttribute('#note', 'data-unsaved')).toBe('true');
    await page.click('#save');
    await toast(page, 'Saved "Browser note"');
    expect(entry('browser-note.md')!.content!.toString()).toBe('# Browser note\n\nedited in the page');
    expect(await page.getAttribute('#note', 'data-unsaved')).toBe('false');

    // Changed on the service meanwhile: Sync, then opening shows the service's version.
    entry('browser-note.md')!.content = Buffer.from('# Browser note\n\nchanged elsewhere');
    await openPanel(page);
    await page.getByRole('button', { name: 'Sync' }).click();
    await toast(page, 'Successfully synced 1 file');
    await openNote(page, 'Browser note');
    expect(await page.inputValue('#editor')).toBe('# Browser note\n\nchanged elsewhere');

    // Offline: the save is held, the note stays unsaved; back online it is stored.
    await context.setOffline(true);
    await toast(page, 'You are offline');
    await page.fill('#editor', '# Browser note\n\nwritten offline');
    await page.click('#save');
    await toast(page, '"Browser note" will be saved when online');
    expect(await page.getAttribute('#note', 'data-unsaved')).toBe('true');
    expect(entry('browser-note.md')!.content!.toString()).toBe('# Browser note\n\nchanged elsewhere');
    await context.setOffline(false);
    await page.waitForSelector('#note[data-unsaved="false"]');
    expect(entry('browser-note.md')!.content!.toString()).toBe('# Browser note\n\nwritten offline');
    await context.close();
  });

  it('an encrypted note opened and saved stays encrypted on the service', async () => {
    const { context, page } = await openHarness();
    await connectDropbox(page);
    const bytes = await page.evaluate(() => Array.from((window as any).qvlt.encryptTextToBytes('# Vault\n\nsecret', 'pw-browser') as Uint8Array));
    cloud.dropbox.entries.set('/rizurazede/vault.qvlt', {
      tag: 'file',
      id: 'id:vault',
      name: 'vault.qvlt',
      path_display: '/Rizurazede/vault.qvlt',
      content: Buffer.from(bytes),
      server_modified: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    } as never);
    await page.getByRole('button', { name: 'Sync' }).click();
    await page.locator('.rorodivoz-note', { hasText: 'vault' }).waitFor();
    expect(await page.locator('.rorodivoz-note', { hasText: 'vault' }).locator('[title="Backups encrypted"]').count()).toBe(1);
    await openNote(page, 'vault');
    await page.waitForSelector('.password-modal input, input[type="password"]');
    await page.fill('input[type="password"]', 'pw-browser');
    await page.keyboard.press('Enter');
    await toast(page, 'Note decrypted successfully');
    expect(await page.inputValue('#editor')).toBe('# Vault\n\nsecret');
    await page.fill('#editor', '# Vault\n\nsecret, edited');
    await page.click('#save');
    await toast(page, 'Saved "vault"');
    const stored = entry('vault.qvlt')!.content!;
    expect(stored.subarray(0, 6).equals(QVLT)).toBe(true);
    expect(decryptBytesToText(new Uint8Array(stored), 'pw-browser')).toBe('# Vault\n\nsecret, edited');
    expect(entry('vault.md')).toBeUndefined();
    await context.close();
  });

  it('transfers between a local library and Dropbox, renaming clashes and skipping identical files', async () => {
    const { context, page } = await openHarness();
    await connectDropbox(page);
    // The library: a folder of the private file system, chosen through the picker.
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const dir = await root.getDirectoryHandle(`lib-${Date.now()}`, { create: true });
      for (const [name, text] of [
        ['same.md', '# Same'],
        ['clash.md', '# From the library'],
        ['fresh.md', '# Fresh'],
      ]) {
        const w = await (await dir.getFileHandle(name, { create: true })).createWritable();
        await w.write(text);
        await w.close();
      }
      (window as any).showDirectoryPicker = async () => dir;
    });
    await page.getByRole('button', { name: 'New Library' }).click();
    await page.fill('#locallib-name', 'Desk');
    await page.locator('.locallib-btn-primary').click();
    await toast(page, 'Configured');
    cloud.dropbox.entries.set('/rizurazede/same.md', { tag: 'file', id: 'id:same', name: 'same.md', path_display: '/Rizurazede/same.md', content: Buffer.from('# Same'), server_modified: '2026-01-01T00:00:00Z' } as never);
    cloud.dropbox.entries.set('/rizurazede/clash.md', { tag: 'file', id: 'id:clash', name: 'clash.md', path_display: '/Rizurazede/clash.md', content: Buffer.from('# From Dropbox'), server_modified: '2026-01-01T00:00:00Z' } as never);
    await page.click('.rorodivoz-close');

    await page.click('#open-transfer');
    const source = page.locator('.transfer-section').nth(0);
    const target = page.locator('.transfer-section').nth(1);
    await source.locator('.provider-option', { hasText: 'Desk' }).click();
    await target.locator('.provider-option', { hasText: 'Dropbox' }).click();
    expect(await target.locator('.provider-option', { hasText: 'Desk' }).getAttribute('class')).toContain('disabled');
    await page.getByRole('button', { name: 'Start Transfer' }).click();
    await page.locator('.transfer-results').waitFor();
    const results = await page.textContent('.transfer-results');
    expect(results).toContain('Uploaded: 1');
    expect(results).toContain('Skipped (Identical): 1');
    expect(results).toContain('Renamed (Conflict): 1');
    expect(entry('clash.md')!.content!.toString()).toBe('# From Dropbox');
    const renamed = [...cloud.dropbox.entries.values()].find((e) => /^clash_\d{4}-\d\d-\d\d_\d+\.md$/.test(e.name))!;
    expect(renamed.content!.toString()).toBe('# From the library');
    expect(entry('fresh.md')!.content!.toString()).toBe('# Fresh');
    await context.close();
  });
});
