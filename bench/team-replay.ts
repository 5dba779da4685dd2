// Joins a room that already holds 1,000 encrypted messages and prints how long the history takes
// to show and the longest main-thread task meanwhile (median and p95 over the runs), beside what
// the synchronous codec would block the thread for to decrypt the same history.
import { chromium } from 'playwright-core';
import { startRealtimeDb } from '../tests/standins/realtime-db.mjs';
import { serveHarness } from '../ui/e2e/harness';
import { encryptTextAsync } from '../ui/src/vault/qvltAsync';
import { decryptBytesToText } from '../ui/src/vault/qvlt';
import { deriveRoomId } from '../ui/src/team/chatKey';

const MESSAGES = 1000;
const RUNS = Number(process.env.RUNS ?? 5);
const KEY = 'Bench7';

const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');

const db = await startRealtimeDb();
const harness = await serveHarness('team-harness.tsx', { 'import.meta.env.VITE_FIREBASE_DATABASE_URL': JSON.stringify(db.url) });
const url = harness.url;

const history: Record<string, unknown> = {};
const ciphertexts: Uint8Array[] = [];
for (let i = 0; i < MESSAGES; i++) {
  const bytes = await encryptTextAsync(`Message ${i}: the quick brown fox jumps over the lazy dog`, KEY);
  ciphertexts.push(bytes);
  history[`m${String(i).padStart(5, '0')}`] = { data: b64(bytes), sender: i % 2 ? 'joiner' : 'creator', ts: 1_700_000_000_000 + i };
}
const syncStart = performance.now();
for (const c of ciphertexts) decryptBytesToText(c, KEY);
const syncBlock = performance.now() - syncStart;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const replay: number[] = [];
const longest: number[] = [];
const roomPath = `kevoteam/rooms/${deriveRoomId(KEY)}`;
for (let run = 0; run < RUNS; run++) {
  await db.setValue(roomPath, { meta: { status: 'waiting', createdAt: 1, participantCount: 1 }, presence: { creator: true }, messages: history });
  const page = await browser.newPage();
  await page.addInitScript(() => {
    const w = window as unknown as { __longest: number };
    w.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__longest = Math.max(w.__longest, e.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
  await page.goto(url);
  await page.fill('.kevoteam-key-input', KEY);
  await page.evaluate(() => ((window as unknown as { __longest: number }).__longest = 0));
  const t0 = Date.now();
  await page.click('.kevoteam-join button');
  try {
    await page.waitForFunction((n) => document.querySelectorAll('.kevoteam-message').length === n, MESSAGES, { timeout: 120_000, polling: 50 });
  } catch (error) {
    const seen = await page.evaluate(() => ({ bubbles: document.querySelectorAll('.kevoteam-message').length, error: document.querySelector('.kevoteam-lobby-error')?.textContent }));
    throw new Error(`history did not show: ${JSON.stringify(seen)}`);
  }
  replay.push(Date.now() - t0);
  longest.push(await page.evaluate(() => (window as unknown as { __longest: number }).__longest));
  await page.close();
}
await browser.close();
await db.stop();
await harness.close();

console.log(`team replay of ${MESSAGES} messages, ${RUNS} runs (Chromium, loopback database)`);
console.log(`  history shown after join:       median ${pct(replay, 50)} ms, p95 ${pct(replay, 95)} ms`);
console.log(`  longest main-thread task:       median ${pct(longest, 50).toFixed(0)} ms, p95 ${pct(longest, 95).toFixed(0)} ms`);
console.log(`  baseline, synchronous codec:    ${syncBlock.toFixed(0)} ms of blocked thread to decrypt the same history (Node, one run)`);
