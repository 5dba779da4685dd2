// Benchmark (run by bench/notes-sync.sh, skipped otherwise): a library of 1,000 notes on the Drive
// stand-in, synchronised the first time (every file discovered and downloaded) and again with no
// change; prints the times and the longest stretch the script thread was busy in each.
import { afterAll, expect, it } from 'vitest';
import { startNotesCloud, type NotesCloud } from './testing/notesCloud';

const NOTES = 1000;
let notes: NotesCloud | undefined;
afterAll(() => notes?.stop());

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
  notes = await startNotesCloud({ providers: ['OAuthGoogleDriveProvider'] });
  const { manager, folder, env } = notes;
  for (let i = 0; i < NOTES; i++) {
    env.cloud.drive.create({ name: `note-${i}.md`, parents: [folder] }, `# Note ${i}\n\n${'text '.repeat(200)}`);
  }
  const first = await timed(() => manager.syncNotes('googledrive'));
  expect(first.value).toMatchObject({ success: true, filesProcessed: NOTES });
  expect(await manager.listNotes()).toHaveLength(NOTES);
  const again = await timed(() => manager.syncNotes('googledrive'));
  expect(again.value).toMatchObject({ success: true, filesProcessed: NOTES });
  const line = (name: string, r: { ms: number; longestTask: number }) =>
    `${name.padEnd(16)} ${(r.ms / 1000).toFixed(2).padStart(7)} s   longest task ${r.longestTask.toFixed(1).padStart(6)} ms`;
  process.stdout.write(`notes sync, ${NOTES} notes on the Drive stand-in\n${line('first sync', first)}\n${line('no-change sync', again)}\n`);
}, 600_000);
