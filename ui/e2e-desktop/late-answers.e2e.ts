// Calls the shell answers long after they were made (a native dialog left open, a slow network
// call): the page receives every answer and the program lives on. The page's script engine lets
// go of its shared context after about ten seconds without use, so each call here is answered
// 15 s after it was made. A round is one such wait; the rounds run in several programs at once, a
// few after one another in each.
//
// An answer made in a context the engine has let go of corrupts the engine's memory: the context
// made anew for a later message keeps a reference to the answer's text, which goes when the old
// context goes, and the engine reads it again when it lets go of the new one. So a round also
// sends a call answered at once while the long one is held, after the engine has let go of its
// context, and the next round leaves the engine idle long enough to let go of the new one. The
// programs run on the system allocator with answers of 1 MiB: such a block goes back to the
// system when freed, so a read of it after that faults at once instead of finding stale bytes.
// Each program has an X display of its own, so that a dialog one of them opens never takes the
// keyboard from another, and the programs draw and type side by side.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchDesktop, programPidOf, takeCrashes, waitForPage, type DesktopApp } from './desktop';
import { startScreen, type Screen } from './screen';
import { xdotoolOf } from './xinput';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const HELD_MS = 15_000;
// When the call answered at once is sent: past the engine's ten idle seconds, before the answer.
const PROMPT_AFTER_MS = 12_000;
const BIG = 1 << 20;
const ROUNDS = 30;
const PROGRAMS = 6;
const ROUNDS_EACH = ROUNDS / PROGRAMS;

const TEXT = [
  '# Late',
  '',
  '| Held | Answered | Lives |',
  '|------|----------|-------|',
  '| 15 s | yes      | yes   |',
  '',
  '$$t_{held} > 10\\,\\mathrm{s}$$',
  '',
  '```mermaid',
  'graph TD',
  '  A --> B',
  '```',
  '',
].join('\n');

let dir: string;
let apps: DesktopApp[] = [];
const screens: Screen[] = [];

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-late-'));
  const doc = path.join(dir, 'late.md');
  fs.writeFileSync(doc, TEXT);
  apps = await Promise.all(
    Array.from({ length: PROGRAMS }, async () => {
      const screen = await startScreen(1920, 1080);
      screens.push(screen);
      const app = await launchDesktop({ args: [doc], env: { RIZU_TEST_COMMANDS: '1', Malloc: '1', DISPLAY: screen.display } });
      await app.session.setScriptTimeout(HANG_LIMIT_MS);
      await waitForPage(app.session);
      await app.session.waitFor('the document', async () => (await app.session.title()) === 'late.md - RizuRazede');
      return app;
    }),
  );
}, 4 * HANG_LIMIT_MS);

afterAll(async () => {
  await Promise.all(apps.map((app) => app.stop()));
  for (const screen of screens) screen.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

/** Runs `round` ROUNDS_EACH times one after another in each program, the programs side by side. */
const inEveryProgram = (round: (app: DesktopApp, lane: number, n: number) => Promise<void>) =>
  Promise.all(
    apps.map(async (app, lane) => {
      for (let n = 0; n < ROUNDS_EACH; n++) await round(app, lane, n);
    }),
  );

const alive = async (app: DesktopApp) => {
  expect(programPidOf(app), 'the program').toBeDefined();
  expect(await app.session.execute<number>('return 6 * 7;')).toBe(42);
};

it(`a call held ${HELD_MS / 1000} s by the shell reaches the page on both roads, ${ROUNDS} rounds`, async () => {
  await inEveryProgram(async (app, lane, n) => {
    const tag = `${lane}.${n}`;
    const answers = await app.session.executeAsync<unknown[]>(
      `const [held, promptAfter, big, tag, done] = arguments;
       const bridge = window.__RIZU_INTERNALS__;
       const text = (road) => road + ' ' + tag + ' ' + 'x'.repeat(big);
       const got = (road) => (value) => (value === text(road) ? road + ' ' + tag : 'wrong ' + road + ' answer');
       const prompt = new Promise((r) => setTimeout(r, promptAfter)).then(() =>
         bridge.invoke('test:late', { ms: 0, value: 'prompt ' + tag }));
       Promise.all([
         bridge.invoke('test:late', { ms: held, value: text('message') }).then(got('message')),
         bridge.invokeBinary('test:late', { ms: held, value: text('binary') }).then(got('binary')),
         prompt,
       ]).then(done, (e) => done(['failed: ' + e]));`,
      [HELD_MS, PROMPT_AFTER_MS, BIG, tag],
    );
    expect(answers).toEqual([`message ${tag}`, `binary ${tag}`, `prompt ${tag}`]);
    await alive(app);
  });
  expect(takeCrashes()).toEqual([]);
}, 4 * HANG_LIMIT_MS);

const saveDialog = ['--all', '--onlyvisible', '--name', '^Save File$'];

it(`an export whose native save dialog stays open ${HELD_MS / 1000} s writes its file, ${ROUNDS} rounds`, async () => {
  await inEveryProgram(async (app, lane, n) => {
    const s = app.session;
    const xdotool = xdotoolOf(programPidOf(app)!);
    const file = path.join(dir, `view-${lane}-${n}.png`);
    await s.execute(`document.querySelector('.menubar button[title="Exports"]').click();`);
    await s.waitFor('the Export dialog', () => s.execute<boolean>(`return !!document.querySelector('.export-tile');`));
    await s.execute(
      `Array.from(document.querySelectorAll('.export-tile')).find((t) => t.textContent.includes('Export to PNG')).click();`,
    );
    // The image is drawn first, then the dialog asked for. Searched again until found (waitFor
    // takes a failed search, none found yet, as not yet).
    const chooser = await s.waitFor('the save dialog', async () => xdotool('search', ...saveDialog).split('\n')[0]);
    // The user takes their time before naming the file.
    await new Promise((r) => setTimeout(r, HELD_MS));
    xdotool('windowfocus', '--sync', chooser);
    xdotool('key', 'ctrl+a');
    xdotool('type', '--delay', '20', file);
    xdotool('key', 'Return');
    // Whole once its last chunk is there.
    await s.waitFor(`${file} written`, async () => {
      const bytes = fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0);
      return bytes.subarray(1, 4).toString('latin1') === 'PNG' && bytes.subarray(-8, -4).toString('latin1') === 'IEND';
    });
    // The next round's dialog is a new window.
    await s.waitFor('the dialog closed', async () => {
      try {
        return xdotool('search', ...saveDialog) === '';
      } catch {
        return true; // none found
      }
    });
    await alive(app);
  });
  expect(takeCrashes()).toEqual([]);
}, 8 * HANG_LIMIT_MS);
