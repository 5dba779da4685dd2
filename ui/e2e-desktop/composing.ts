// Keys around clicks with the input methods a desktop may run besides GTK's own: engines that
// compose (Hangul, Pinyin, dead keys) under IBus and fcitx5, IBus in its synchronous mode, and
// GTK's IBus module with no daemon. Each is started by the test file and checked to be the one
// the program uses. For each, twice a case (or its own number of tries) on the same program:
// - keys then a click elsewhere, then a key: the keys land where they were typed, a syllable still
//   open at the click included, and the key after the click lands at the click;
// - keys then a double click on a word, then a key: the key replaces the word;
// - keys then a right-click, Escape out of the menu it opened, a click elsewhere, then a key.
// No click waits a fixed time for keys the input method keeps (the program says so on its error
// stream when one does).
import { afterAll, describe, expect, it } from 'vitest';
import type { Session } from './driver';
import type { InputMethod } from './ibus';
import { programWithInputMethod } from './input-methods';
import { clickTheLastLine, editorLines, LINES, presses, setLines, typed, withDeadAcute } from './three-lines';
import type { RealWindow } from './xinput';

// Where set, the tries of every case with every input method.
const TRIES = process.env.INPUT_TRIES ? Number(process.env.INPUT_TRIES) : undefined;

export interface Method {
  name: string;
  /** Starts it; nothing for GTK's own. */
  start(): Promise<InputMethod | undefined>;
  /** Why it cannot run here, or null. */
  missing(): string | null;
  /** xdotool commands that type the word after "alpha", and what the editor shows of it. */
  word: string[];
  shows: string;
  /** The tries of each case (two where not given). */
  tries?: number;
}

/** The three lines afresh, with the caret after "alpha", set by the page (typed, they would be composed). */
const threeLinesSet = (s: Session) => setLines(s, LINES, 'alpha'.length);

const lineAt = (x: RealWindow, n: number, what: string) =>
  x.at(what, `const r = document.createRange(); r.selectNodeContents(document.querySelectorAll('#editor-textarea .cm-line')[${n}]); return r;`);

export const CASES = [
  { name: 'a click', clicks: (_at: [number, number], end: [number, number]) => [`mousemove --sync ${end[0]} ${end[1]}`, 'click 1'], lines: (w: string) => [`alpha${w}`, 'bravo', 'charlie1'], detail: [1] },
  {
    name: 'a double click',
    clicks: (at: [number, number]) => [`mousemove --sync ${at[0]} ${at[1]}`, 'click --repeat 2 --delay 40 1'],
    lines: (w: string) => [`alpha${w}`, '1', 'charlie'],
    detail: [1, 2],
  },
  {
    name: 'a right-click, Escape and a click',
    clicks: (at: [number, number]) => [`mousemove --sync ${at[0]} ${at[1]}`, 'click 3'],
    // Once the menu is open: Escape, and at once a click back into the text.
    menu: (end: [number, number]) => ['key Escape', `mousemove --sync ${end[0]} ${end[1]}`, 'click 1'],
    lines: (w: string) => [`alpha${w}`, 'bravo', 'charlie1'],
    detail: [1, 1],
  },
];

/** Types the word, then the clicks of `c`, then a key once the page has them: what the page shows then, and the click counts of the presses it received. */
export async function wordThenClicks(s: Session, x: RealWindow, m: Pick<Method, 'word'>, c: (typeof CASES)[number], i: number) {
  // A click elsewhere ends the last try's series of presses (else a press at the same place within
  // the double-click time counts on from it).
  await clickTheLastLine(s, x);
  await threeLinesSet(s);
  const bravo = await lineAt(x, 1, 'bravo');
  const [charlieX, charlieY] = await lineAt(x, 2, 'charlie');
  const end: [number, number] = [charlieX + 200, charlieY];
  const before = await presses(s);
  // (The pointer first leaves the place of the last try: a press there would count on from it.)
  x.play(`mousemove --sync ${end[0]} ${end[1] + 40}`, ...m.word, ...c.clicks(bravo, end));
  if (c.menu) {
    await s.waitFor(`the menu of try ${i}`, () => s.execute<boolean>("return !!document.querySelector('.context-menu-container');"));
    x.play(...c.menu(end));
  }
  await s.waitFor(`the clicks of try ${i}`, async () => (await presses(s)).presses.length >= before.presses.length + c.detail.length);
  x.play(typed('1'));
  await s.waitFor(`the key after the clicks of try ${i}`, async () => (await editorLines(s)).includes('1'));
  return { try: i, text: await editorLines(s), presses: (await presses(s)).presses.slice(before.presses.length) };
}

export function withMethods(methods: Method[]) {
  describe.each(methods)('with $name', (m) => {
    const missing = m.missing();
    const program = programWithInputMethod(!!missing, async () => {
      withDeadAcute();
      return m.start();
    });
    // (Before the program ends.)
    afterAll(() => expect(program.app?.driver.log() ?? '').not.toMatch(/waited \d+ ms for \d+ keys the input method kept/));

    it.skipIf(!!missing).each(CASES)('lands the keys before $name where they were typed, and the key after it at the click', async (c) => {
      for (let i = 1; i <= (TRIES ?? m.tries ?? 2); i++) {
        const got = await wordThenClicks(program.s, program.x, m, c, i);
        expect(got).toEqual({ try: i, text: c.lines(m.shows).join('\n'), presses: c.detail });
      }
    });
  });
}
