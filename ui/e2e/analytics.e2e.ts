// The consent bar in Chromium, reporting to the realtime-database stand-in on 127.0.0.1:
// declining sends nothing; accepting starts a session at once, reports features, and the
// beacon posts the session's length when the page goes away.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { build } from 'vite';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startRealtimeDb, type RealtimeDbStandIn } from '../../tests/standins/realtime-db.mjs';
import { launchBrowser } from './browser';

let browser: Browser;
let db: RealtimeDbStandIn;
let bundle: string;
let pageServer: http.Server;
let harnessUrl: string;

beforeAll(async () => {
  db = await startRealtimeDb();
  // Vite itself bundles the harness: the translation tables load through its glob imports.
  const out = (await build({
    configFile: false,
    root: path.resolve(__dirname, '..'),
    logLevel: 'silent',
    define: { 'import.meta.env.VITE_FIREBASE_DATABASE_URL': JSON.stringify(db.url) },
    build: {
      write: false,
      minify: false,
      rollupOptions: {
        input: path.resolve(__dirname, 'analytics-harness.tsx'),
        output: { format: 'iife', inlineDynamicImports: true },
      },
    },
  })) as { output: { type: string; code?: string }[] }[] | { output: { type: string; code?: string }[] };
  const chunks = (Array.isArray(out) ? out[0] : out).output;
  bundle = chunks.find((c) => c.type === 'chunk')!.code!;
  // The page must come from a loopback server: Chromium lets only loopback documents reach the
  // loopback database (a document fulfilled by the test driver counts as public).
  pageServer = http.createServer((req, res) => {
    if (req.url === '/harness.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(bundle);
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><div id="harness"></div><script src="/harness.js"></script>');
    }
  });
  await new Promise<void>((resolve) => pageServer.listen(0, '127.0.0.1', resolve));
  harnessUrl = `http://127.0.0.1:${(pageServer.address() as AddressInfo).port}/`;
  browser = await launchBrowser();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await db?.stop();
  await new Promise((resolve) => pageServer?.close(resolve));
});

async function openHarness(): Promise<Page> {
  const context = await browser.newContext();
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  await page.goto(harnessUrl, { timeout: 20_000 });
  return page;
}

const records = (v: unknown) => Object.values((v ?? {}) as Record<string, Record<string, unknown>>);

it('the consent bar: "No thanks" sends nothing, "Accept" starts reporting at once', async () => {
  const declined = await openHarness();
  const bar = declined.getByRole('banner', { name: 'Analytics consent' });
  await expect(bar.textContent()).resolves.toContain('Help improve RizuRazede');
  await declined.getByRole('button', { name: 'No thanks' }).click();
  await bar.waitFor({ state: 'detached' });
  expect(await declined.evaluate(() => localStorage.getItem('rizurazede-analytics-consent'))).toBe('false');
  await declined.getByRole('button', { name: 'File' }).click();
  await declined.goto('about:blank');
  await new Promise((r) => setTimeout(r, 1000));
  expect(await db.getValue('analytics')).toBeNull();
  await declined.context().close();

  const accepted = await openHarness();
  await accepted.getByRole('button', { name: 'Accept' }).click();
  await accepted.getByRole('banner', { name: 'Analytics consent' }).waitFor({ state: 'detached' });
  const sessions = await db.waitForValue('analytics/sessions', (v) => records(v).length === 1);
  expect(records(sessions)[0]).toMatchObject({ platform: 'web', os: expect.stringMatching(/^Linux/), version: '2.1.1' });

  await accepted.getByRole('button', { name: 'File' }).click();
  const features = await db.waitForValue('analytics/features', (v) => records(v).length === 1);
  expect(records(features)[0]).toEqual({ timestamp: expect.any(Number), feature: 'file', action: 'open' });

  // Leaving the page sends the session's length by beacon (a cross-origin POST with preflight).
  await accepted.goto('about:blank');
  const key = Object.keys(sessions as object)[0];
  const durations = await db.waitForValue(`analytics/sessions/${key}/duration`, (v) => records(v).length > 0);
  expect(Object.values(durations as object)[0]).toEqual(expect.any(Number));

  // The bar is not shown again once answered.
  await accepted.goto(harnessUrl);
  await accepted.getByRole('button', { name: 'File' }).waitFor();
  expect(await accepted.getByRole('banner', { name: 'Analytics consent' }).count()).toBe(0);
  await accepted.context().close();
});
