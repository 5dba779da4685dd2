// What a new user meets on the first tries in chromium: errors that say what happened and what to
// do, and screens that read in the chosen language. Nothing leaves the machine.
import net, { type AddressInfo } from 'node:net';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import es from '../src/locales/es.json';
import { BASE_URL, launchBrowser } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
let context: BrowserContext | undefined;

beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});
afterEach(async () => {
  await context?.close();
  context = undefined;
});

/** The app in a fresh context whose local storage starts with `storage`; only the page server answers. */
async function open(storage: Record<string, string> = {}): Promise<Page> {
  context = await browser.newContext();
  context.setDefaultTimeout(HANG_LIMIT_MS);
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  const local = new URL(BASE_URL).host;
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    return url.protocol === 'data:' || url.protocol === 'blob:' || url.host === local ? route.continue() : route.abort();
  });
  const page = await context.newPage();
  await page.goto(BASE_URL, { timeout: HANG_LIMIT_MS });
  await page.waitForSelector('#editor-textarea');
  return page;
}

/** A loopback address where nothing listens (a port that was free a moment ago). */
async function closedAddress(): Promise<string> {
  const probe = net.createServer();
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const address = `http://127.0.0.1:${(probe.address() as AddressInfo).port}`;
  await new Promise((resolve) => probe.close(resolve));
  return address;
}

describe('errors a user can act on', () => {
  it('KevoAI without a running agent names the agent, its address and what to do', async () => {
    const host = await closedAddress();
    const page = await open({ 'kevoai-config': JSON.stringify({ agent: 'Ollama', host, model: 'ministral-3:3b', apiKey: '' }) });
    await page.getByRole('button', { name: 'KevoAI' }).first().click();
    await page.locator('.kevoai-panel-open .kevoai-config-status').waitFor();
    await page.locator('.kevoai-prompt').fill('Write a short introduction.');
    await page.locator('.kevoai-action').first().click();
    const expected = `Error: cannot reach Ollama at ${host} — is it running? (File → APIConfig sets the agent)`;
    await expect.poll(() => page.locator('.kevoai-status-message').textContent()).toBe(expected);
  });

  it('connecting a cloud provider this build has no settings for says so in one toast', async () => {
    const page = await open();
    // Every toast that appears, in order, however short its life.
    await page.evaluate(() => {
      const seen: string[] = ((window as unknown as { toastsSeen: string[] }).toastsSeen = []);
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) {
          if (n instanceof HTMLElement && n.matches('.toast')) seen.push(n.querySelector('.toast-message')?.textContent ?? n.textContent ?? '');
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
    const seen = () => page.evaluate(() => (window as unknown as { toastsSeen: string[] }).toastsSeen.splice(0));
    await page.getByRole('button', { name: 'RoroDivoz' }).first().click();
    for (const provider of ['Google Drive', 'Dropbox', 'Box', 'OneDrive']) {
      const connect = page
        .locator('.rorodivoz-provider')
        .filter({ has: page.locator('.rorodivoz-provider-name', { hasText: new RegExp(`^${provider}$`) }) })
        .getByRole('button');
      await connect.click();
      // The attempt is over once the button offers Connect again.
      await page.waitForFunction(
        (name) => {
          const row = [...document.querySelectorAll('.rorodivoz-provider')].find((r) => r.querySelector('.rorodivoz-provider-name')?.textContent?.trim() === name);
          const button = row?.querySelector('button');
          return (window as unknown as { toastsSeen: string[] }).toastsSeen.length > 0 && button?.textContent === 'Connect' && !button.disabled;
        },
        provider,
        { timeout: HANG_LIMIT_MS },
      );
      expect(await seen(), provider).toEqual([`${provider} is not set up in this build (see ui/.env.example)`]);
    }
  });
});

describe('screens a user can read', () => {
  it('the Symbols, Icons and generator dialogs and the notes panel speak the chosen language where the catalogue has the text', async () => {
    const page = await open({ 'rizurazede-language': 'es' });
    const dialogText = () => page.locator('.modal-overlay').innerText();
    for (const [button, heading] of [['Symbols', es.menu.symbols], ['Icons', es.menu.icons], ['Mermaid', es.menu.mermaid]]) {
      await page.locator('.menubar-bottom button', { hasText: button }).first().dispatchEvent('mousedown');
      await expect.poll(() => page.locator('.modal-overlay h2').first().innerText()).toBe(heading);
      await page.locator('.modal-overlay').click({ position: { x: 3, y: 3 } });
      await page.waitForSelector('.modal-overlay', { state: 'detached' });
    }
    for (const tile of [es.auto_generate.gantt, es.auto_generate.timeline]) {
      await page.locator('.menubar-bottom button', { hasText: es.toolbar.auto }).first().dispatchEvent('mousedown');
      await page.locator('.modal-overlay').getByText(tile, { exact: true }).click();
      const cancel = page.locator('.modal-overlay .cancel-button').last();
      await expect.poll(() => cancel.innerText()).toBe(es.actions.cancel);
      expect(await dialogText()).not.toMatch(/\bCancel\b/);
      await cancel.click();
      await page.waitForSelector('.modal-overlay', { state: 'detached' });
    }
    await page.getByRole('button', { name: 'RoroDivoz' }).first().click();
    await page.getByRole('button', { name: es.rorodivoz.new_library }).click();
    expect(await page.locator('.locallib-modal-close').getAttribute('title')).toBe(es.actions.close);
  });
});
