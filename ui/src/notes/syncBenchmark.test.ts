// Benchmark (run by bench/notes-sync.sh, skipped otherwise): a library of 1,000 notes on the Drive
// stand-in, synchronised the first time (every file discovered and downloaded) and again with no
// change; prints the times and the longest stretch the script thread was busy in each.
import { afterAll, expect, it, vi } from 'vitest';
import { startDesktopCloud, type DesktopCloud } from '../cloud/testing/desktopCloud';

const NOTES = 1000;
let env: DesktopCloud | undefined;
afterAll(() => env?.stop());

/** Measures the longest gap between timer turns while `run` is going: the longest task. */
async function timed<T>(run: () => Promise<T>): Promise<{ ms: number; longestTask: number; value: T }> {
  let longest = 0;
  let last = performance.now();
  let live = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (live) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  const start = performance.now();
  const value = await run();
  const ms = performance.now() - start;
  live = false;
  return { ms, longestTask: longest, value };
}

it.skipIf(!process.env.RIZU_BENCH)(`syncs ${NOTES} notes`, async () => {
  vi.stubEnv('APP_GOOGLE_CLIENT_APP', 'google-client-0123456789.apps.googleusercontent.com');
  env = await startDesktopCloud();
  vi.stubEnv('APP_GOOGLE_API_KEY', 'AIzaSyStandinKey-0123456789abcdefghijk');
  vi.stubEnv('APP_HOSTED_WEB_ORIGIN', window.location.origin);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  localStorage.clear();
  const { loadCloudProvider } = await import('../cloud');
  const { CloudManager } = await import('./cloudManager');
  const { OfflineManager } = await import('./offlineManager');
  const drive = new (await loadCloudProvider('OAuthGoogleDriveProvider'))();
  vi.spyOn(drive, 'authenticate').mockResolvedValue({ success: true });
  await env.seedTokens('google');
  const monitor = new OfflineManager();
  const manager = new CloudManager({ offline: monitor, loadProviders: async (register) => register(drive) });
  expect(await manager.connectProvider('googledrive')).toBe(true);
  const folder = (await manager.getProviderMetadata('googledrive'))!.applicationFolderId!;
  for (let i = 0; i < NOTES; i++) {
    env.cloud.drive.create({ name: `note-${i}.md`, parents: [folder] }, `# Note ${i}\n\n${'text '.repeat(200)}`);
  }
  const first = await timed(() => manager.syncNotes('googledrive'));
  expect(first.value).toMatchObject({ success: true, filesProcessed: NOTES });
  expect(await manager.listNotes()).toHaveLength(NOTES);
  const again = await timed(() => manager.syncNotes('googledrive'));
  expect(again.value).toMatchObject({ success: true, filesProcessed: NOTES });
  monitor.stop();
  const line = (name: string, r: { ms: number; longestTask: number }) =>
    `${name.padEnd(16)} ${(r.ms / 1000).toFixed(2).padStart(7)} s   longest task ${r.longestTask.toFixed(1).padStart(6)} ms`;
  process.stdout.write(`notes sync, ${NOTES} notes on the Drive stand-in\n${line('first sync', first)}\n${line('no-change sync', again)}\n`);
}, 600_000);
