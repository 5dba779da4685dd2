// The set-up of a browser test whose harness page talks to the realtime-database stand-in.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { startRealtimeDb, type RealtimeDbStandIn } from '../../tests/standins/realtime-db.mjs';
import { launchBrowser } from './browser';
import { serveHarness, type ServedHarness } from './harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

/**
 * For a test file whose harness talks to the realtime-database stand-in: starts the stand-in,
 * the harness page built against it and a browser before the tests, and stops them after.
 * `open()` gives a page of the harness in a fresh browser context. With a rules file the stand-in
 * holds every client to those rules.
 */
export function realtimeHarness(entry: string, options: { rulesFile?: string } = {}) {
  let browser: Browser;
  let db: RealtimeDbStandIn;
  let harness: ServedHarness;
  beforeAll(async () => {
    db = await startRealtimeDb(options);
    harness = await serveHarness(entry, { 'import.meta.env.VITE_FIREBASE_DATABASE_URL': JSON.stringify(db.url) });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await db?.stop();
    await harness?.close();
  });
  return {
    db: () => db,
    url: () => harness.url,
    async open(): Promise<Page> {
      const context = await browser.newContext();
      context.setDefaultTimeout(HANG_LIMIT_MS);
      const page = await context.newPage();
      await page.goto(harness.url, { timeout: HANG_LIMIT_MS });
      return page;
    },
  };
}
