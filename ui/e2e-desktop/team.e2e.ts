// KevoTeam in two real windows: the panel (built with the realtime database set to the stand-in)
// is mounted into each program's page, beside its editor. A message of 11,700 underlined headings
// (46,800 characters, within the rules' size once encrypted) goes from one to the other: it arrives
// and shows on both, and a key typed into either editor every half second reaches it all along.
import path from 'node:path';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startRealtimeDb, type RealtimeDbStandIn } from '../../tests/standins/realtime-db.mjs';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { workerEntries } from '../src/preview/workerEntries.js';
import { launchDesktop, typeWhile, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';

let db: RealtimeDbStandIn;
let harness: { code: string; worker: string };
const apps: DesktopApp[] = [];

/** The harness as one script, and the messages' worker as another (run from a blob address). */
async function buildHarness(databaseUrl: string): Promise<{ code: string; worker: string }> {
  const out = (await build({
    configFile: false,
    root: path.resolve(__dirname, '..'),
    logLevel: 'silent',
    define: { 'import.meta.env.VITE_FIREBASE_DATABASE_URL': JSON.stringify(databaseUrl) },
    worker: { format: 'iife', plugins: () => [workerEntries()] },
    build: {
      write: false,
      minify: false,
      rollupOptions: { input: path.resolve(__dirname, 'team-harness.tsx'), output: { format: 'iife', inlineDynamicImports: true } },
    },
  })) as Rollup.RollupOutput;
  const main = out.output.find((c): c is Rollup.OutputChunk => c.type === 'chunk')!;
  const worker = out.output.find((c): c is Rollup.OutputAsset => c.type === 'asset' && /messageWorker-.*\.js$/.test(c.fileName));
  if (!worker) return { code: main.code, worker: '' };
  const address = JSON.stringify(`/${worker.fileName}`);
  if (!main.code.includes(address)) throw new Error(`the harness does not start ${address}`);
  return { code: main.code.replace(address, 'window.teamMessageWorker'), worker: String(worker.source) };
}

async function open(): Promise<Session> {
  const app = await launchDesktop();
  apps.push(app);
  const s = app.session;
  await waitForPage(s);
  await s.execute(
    `window.teamMessageWorker = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/javascript' }));
     ${harness.code}
     const host = document.getElementById('team-harness');
     host.style.cssText = 'position: fixed; top: 120px; right: 0; width: 40%; bottom: 0; overflow: auto; z-index: 1000000; background: #fff; color: #000';
     return true;`,
    [harness.worker],
  );
  await s.waitFor('the KevoTeam lobby', () => s.execute<boolean>(`return !!document.querySelector('#team-harness .kevoteam-lobby');`));
  return s;
}

beforeAll(async () => {
  db = await startRealtimeDb({ rulesFile: path.resolve(__dirname, '../../deploy/database.rules.json') });
  harness = await buildHarness(db.url);
}, 2 * HANG_LIMIT_MS);

afterAll(async () => {
  for (const app of apps) await app.stop();
  await db?.stop();
});

const ENTER = '\uE007';
const HEADINGS = 11_700;

it('a message of 11,700 underlined headings arrives at both, and both editors take every key at once', async () => {
  const [alice, bob] = [await open(), await open()];
  await alice.click(await alice.findElement('#team-harness .kevoteam-lobby .kevoteam-btn-primary'));
  const key = await alice.waitFor('the chat key', () => alice.execute<string>(`return document.querySelector('.kevoteam-header-key')?.textContent ?? '';`));
  await bob.click(await bob.findElement('#team-harness .kevoteam-key-input'));
  await bob.typeKeys(key);
  await bob.click(await bob.findElement('#team-harness .kevoteam-join button'));
  await bob.waitFor('the chat', () => bob.execute<boolean>(`return !!document.querySelector('#team-harness .kevoteam-chat');`));

  // The text is put in the field by script (46,800 keys would take long); Enter sends it.
  const message = 'a\n=\n'.repeat(HEADINGS);
  expect(message).toHaveLength(46_800);
  const input = await alice.findElement('#team-harness .kevoteam-input');
  await alice.click(input);
  await alice.execute(
    `const field = document.querySelector('#team-harness .kevoteam-input');
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, arguments[0]);
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    [message],
  );
  await alice.typeKeys(ENTER);

  // Rendered (headings shown), or past the budget shown as written with its notice.
  const arrived = (s: Session) => async () =>
    s.execute<boolean>(`
      const bubble = document.querySelector('#team-harness .kevoteam-message');
      const notice = bubble?.querySelector('.kevoteam-message-limits')?.textContent ?? '';
      return !!bubble && (bubble.querySelectorAll('h1').length > 0 || notice.includes('shown as written'));`);
  const [sender, receiver] = await Promise.all([typeWhile(alice, arrived(alice)), typeWhile(bob, arrived(bob))]);
  console.log(`keys: sender ${sender.keys} (longest ${sender.longestMs} ms), receiver ${receiver.keys} (longest ${receiver.longestMs} ms)`);
  // Every key reached both editors (typeWhile waits for each); how long one waited is a figure,
  // which a busy machine stretches: the benchmarks judge it, not this test.
  // One message on each side, with every heading's text.
  for (const s of [alice, bob]) {
    const bubble = await s.execute<{ count: number; text: string; notice: string }>(
      `const all = document.querySelectorAll('#team-harness .kevoteam-message-text');
       const text = all[0].cloneNode(true);
       const notice = text.querySelector('.kevoteam-message-limits');
       notice?.remove();
       return { count: all.length, text: text.textContent, notice: notice?.textContent ?? '' };`,
    );
    expect(bubble.count).toBe(1);
    expect(bubble.text.match(/a/g)).toHaveLength(HEADINGS);
    expect(bubble.notice).toMatch(/more than 100 underlined headings|shown as written/);
  }
}, 8 * HANG_LIMIT_MS);
