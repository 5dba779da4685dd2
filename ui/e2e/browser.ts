// Shared launcher for the browser tests: Debian chromium through playwright-core.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

export const BASE_URL = `http://127.0.0.1:${process.env.RIZU_E2E_PORT ?? 4317}/`;

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    timeout: HANG_LIMIT_MS,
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

// A fresh context and page at the app's start page; every action gives up only where a hang would.
export async function openApp(
  browser: Browser,
  options: { permissions?: string[]; url?: string } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext();
  if (options.permissions) await context.grantPermissions(options.permissions, { origin: BASE_URL });
  context.setDefaultTimeout(HANG_LIMIT_MS);
  const page = await context.newPage();
  await page.goto(options.url ?? BASE_URL);
  return { context, page };
}

/**
 * A wait for the page to have finished what an action started, without guessing a time: no request
 * of the page under way (lazily loaded code included), and two frames drawn since the last one
 * ended. Made once per page, before the actions it follows.
 */
export function quietPage(page: Page): () => Promise<void> {
  let inFlight = 0;
  let changes = 0;
  let wake: (() => void) | null = null;
  const started = () => {
    inFlight++;
    changes++;
  };
  const ended = () => {
    inFlight--;
    changes++;
    wake?.();
  };
  page.on('request', started);
  page.on('requestfinished', ended);
  page.on('requestfailed', ended);
  const twoFrames = () =>
    page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));
  return async () => {
    for (;;) {
      const seen = changes;
      await twoFrames();
      if (inFlight === 0 && changes === seen) return;
      if (inFlight > 0) await new Promise<void>((resolve) => (wake = resolve));
      wake = null;
    }
  };
}

/**
 * Replaces the editor's whole text as a user does: all of it selected with the keyboard, then the
 * text put in as one insertion. (A selection set by script, as `fill` makes it, is the page's, not
 * the editing surface's: an update of the surface still under way can put its own caret back over
 * it, and the text then lands at the caret.)
 */
export async function replaceEditorText(page: Page, text: string): Promise<void> {
  await page.focus('#editor-textarea');
  await page.keyboard.press('ControlOrMeta+A');
  if (text === '') await page.keyboard.press('Delete');
  else await page.keyboard.insertText(text);
}

/**
 * For a test file whose tests each take a fresh page of the app (the browser is launched once):
 * registers the hooks, and gives the current test's page.
 */
export function appPagePerTest(): () => Page {
  let browser: Browser | undefined;
  let context: BrowserContext | undefined;
  let page: Page | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    ({ context, page } = await openApp(browser!));
    await page.waitForSelector('#editor-textarea');
    await page.waitForSelector('#preview-content');
  });
  afterEach(async () => {
    await context?.close();
  });
  return () => page!;
}
