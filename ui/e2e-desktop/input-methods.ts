// Keys typed right before a click land before it, and a key typed right after a double click
// replaces the word it selected, whatever input method GTK uses: its own, which answers each key
// at once, and IBus in its default mode, which takes each key and hands it back only once its
// daemon has answered. Real keys and clicks (xdotool), twenty tries a case, on an idle page and on
// one whose thread a typed space keeps busy 0.3 s.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programPidOf, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { ibusMissing, startIbus, type InputMethod } from './ibus';
import { bravoAt, clickTheLastLine, editorLines, openThreeLines, presses, threeLines, typed } from './three-lines';
import type { RealWindow } from './xinput';

const TRIES = Number(process.env.INPUT_TRIES ?? 20);

/**
 * The program with the three lines, using `method` (GTK's own where none), checked to be the one
 * it loaded: a key typed and taken back goes through it, then the daemon names its engine.
 */
export async function openWithInputMethod(dir: string, method: InputMethod | undefined) {
  const opened = await openThreeLines(dir, 'lines.md', method?.env);
  const { app, s, x } = opened;
  x.play('key End', 'type 1', 'key BackSpace');
  await s.waitFor('a key through the input method', async () => (await presses(s)).keys >= 1);
  await method?.inUse();
  const maps = fs.readFileSync(`/proc/${programPidOf(app)}/maps`, 'utf8');
  for (const module of ['im-ibus.so', 'im-fcitx5.so'] as const) expect({ module, loaded: maps.includes(module) }).toEqual({ module, loaded: method?.module === module });
  return opened;
}
/**
 * Before the tests of the block (unless `skip`): the input method `start` gives (GTK's own where it
 * gives none) and the program with the three lines using it; after them, both end.
 */
export function programWithInputMethod(skip: boolean, start: () => Promise<InputMethod | undefined>) {
  const program = {} as { app?: DesktopApp; s: Session; x: RealWindow };
  let dir = '';
  let method: InputMethod | undefined;
  beforeAll(async () => {
    if (skip) return;
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-input-methods-'));
    method = await start();
    Object.assign(program, await openWithInputMethod(dir, method));
  });
  afterAll(async () => {
    await program.app?.stop();
    await method?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });
  return program;
}

const noIbus = ibusMissing();
if (noIbus) console.warn(`IBus cases skipped: ${noIbus}`);

// What each click does after the keys (or with none before it): where the keys land, the click
// count of each press the page receives, and what the page shows once a key typed 20 ms after the
// clicks has landed.
const CASES = [
  { name: 'a click', keys: ' CLK', clicks: ['click 1'], detail: [1], on: 'charlie', after: '', lines: ['alpha CLK', 'bravo', 'charlie'] },
  { name: 'a right-click', keys: ' RC', clicks: ['click 3'], detail: [1], on: 'charlie', after: '', lines: ['alpha RC', 'bravo', 'charlie'] },
  {
    name: 'a double click then a key',
    keys: ' DBL',
    clicks: ['click --repeat 2 --delay 40 1'],
    detail: [1, 2],
    on: 'bravo',
    after: 'Y',
    lines: ['alpha DBL', 'Y', 'charlie'],
  },
  {
    name: 'a double click with no key before it, then a key',
    keys: '',
    clicks: ['click --repeat 2 --delay 40 1'],
    detail: [1, 2],
    on: 'bravo',
    after: 'Y',
    lines: ['alpha', 'Y', 'charlie'],
  },
] as const;

// The cases with one input method; each has a test file of its own, so the two run side by side.
export function withInputMethod(ibus: boolean) {
  describe(ibus ? 'with IBus in its default mode' : "with GTK's own input method", () => {
    const program = programWithInputMethod(ibus && !!noIbus, async () => (ibus ? startIbus() : undefined));

    describe.each(CASES)('$name', ({ keys, clicks, detail, on, after, lines }) => {
      it.skipIf(ibus && !!noIbus).each([0, 300])('lands every key in its place, the page busy %i ms', async (busyMs) => {
        const { s, x } = program;
        for (let i = 1; i <= TRIES; i++) {
          // A click elsewhere first ends the last try's series of presses (else a press at the same
          // place within the double-click time counts on from it); the keys then set the caret afresh.
          await clickTheLastLine(s, x);
          await threeLines(s, x);
          const [atX, atY] =
            on === 'bravo' ? await bravoAt(x) : await x.at('charlie', "return document.querySelector('#editor-textarea .cm-line:last-child');");
          const before = await presses(s);
          await s.execute('window.__busyMs = arguments[0];', [busyMs]);
          // (xdotool's --sync waits for a move: the pointer first leaves the place of the last try.)
          x.play(
            `mousemove --sync ${atX} ${atY + 30}`,
            `mousemove --sync ${atX} ${atY}`,
            ...(keys ? [typed(keys)] : []),
            ...clicks,
            ...(after ? ['sleep 0.02', typed(after)] : []),
          );
          await s.waitFor(`the keys and the clicks of try ${i}`, async () => {
            const now = await presses(s);
            return now.keys >= before.keys + keys.length + after.length && now.presses.length >= before.presses.length + detail.length;
          });
          const now = await presses(s);
          expect({ try: i, text: await editorLines(s), presses: now.presses.slice(before.presses.length) }).toEqual({
            try: i,
            text: lines.join('\n'),
            presses: detail,
          });
          if (clicks[0] === 'click 3') {
            x.key('Escape');
            await s.waitFor('the context menu closed', () => s.execute<boolean>("return !document.querySelector('.context-menu-container');"));
          }
        }
      });
    });
  });
}
