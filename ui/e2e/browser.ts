// Shared launcher for the browser tests: Debian chromium through playwright-core.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

export const BASE_URL = `http://127.0.0.1:${process.env.RIZU_E2E_PORT ?? 4317}/`;

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    timeout: 30_000,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A fresh context and page at the app's start page; every action has its own timeout.
export async function openApp(
  browser: Browser,
  options: { permissions?: string[]; url?: string } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext();
  if (options.permissions) await context.grantPermissions(options.permissions, { origin: BASE_URL });
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  await page.goto(options.url ?? BASE_URL, { timeout: 20_000 });
  return { context, page };
}
