// Every key lands whole on a loaded machine, when each word typed at the end of the document is
// followed by a click on File (which opens a dialog), Escape, a click back into the editor and
// Ctrl+End, round after round with no pause but the one before the click. The keys of a round must
// neither reach the page before the clicks and the Escape before them, nor land in the dialog.
// And an open dead key followed at once by a click ends where it was typed, as on an idle machine,
// and so does a Hangul syllable IBus still composes. Three CPU burners per core run beside the
// program, started here and stopped at the end.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { CASES, wordThenClicks } from './composing';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { ibusMissing, startIbus, type InputMethod } from './ibus';
import { openWithInputMethod } from './input-methods';
import { ACCENT_THEN_CLICK, accentThenClick, editorLines, openThreeLines, presses, typed, watchPresses } from './three-lines';
import { realWindow, withText } from './xinput';

const ROUNDS = 20;
let dir: string;
let app: DesktopApp | undefined;
let burners: ChildProcess | undefined;
let method: InputMethod | undefined;
const noIbus = ibusMissing();

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-keys-load-'));
  // Bounded on its own too, should this process die before afterAll.
  burners = spawn('stress-ng', ['--cpu', String(3 * os.availableParallelism()), '--timeout', '900s', '--quiet'], { stdio: 'ignore' });
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
  await method?.stop();
  method = undefined;
});
afterAll(() => {
  burners?.kill('SIGINT');
  fs.rmSync(dir, { recursive: true, force: true });
});

it('lands every word typed between clicks on File and back into the editor, beside CPU burners', async () => {
  const file = path.join(dir, 'race.md');
  fs.writeFileSync(file, '# Race');
  app = await launchDesktop({ args: [file] });
  const s = app.session;
  await waitForPage(s);
  await s.waitFor('the file in the editor', async () => (await editorLines(s)) === '# Race');
  const x = await realWindow(app, s);
  await x.click('the line', "return document.querySelector('#editor-textarea .cm-line');");
  await s.waitFor('the caret in the editor', () => s.execute<boolean>("return !!document.activeElement?.closest('.cm-content');"));
  await watchPresses(s);
  const [fileX, fileY] = await x.at('the File button', withText('.menubar button'), ['File']);
  const [textX, textY] = await x.at('the line', "return document.querySelector('#editor-textarea .cm-line');");

  let expected = '# Race';
  for (let i = 1; i <= ROUNDS; i++) {
    const word = ` RACE-${i}-ABCDEFGHIJ`;
    expected += word;
    x.play(
      typed(word),
      'sleep 0.15',
      `mousemove ${fileX} ${fileY}`,
      'click 1',
      'key Escape',
      `mousemove ${textX} ${textY}`,
      'click 1',
      'key ctrl+End',
    );
  }
  // Every key and every press has reached the page: its text is final. The page may fall far
  // behind beside the burners; it is waited for as long as it keeps receiving input.
  const want = { keys: expected.length - '# Race'.length, presses: 2 * ROUNDS };
  const got = async () => {
    const now = await presses(s);
    return { keys: now.keys, presses: now.presses.length };
  };
  let last = await got();
  let stalledSince = Date.now();
  while (last.keys < want.keys || last.presses < want.presses) {
    await new Promise((r) => setTimeout(r, 100));
    const now = await got();
    if (now.keys !== last.keys || now.presses !== last.presses) stalledSince = Date.now();
    else if (Date.now() - stalledSince > HANG_LIMIT_MS)
      throw new Error(`the page stopped at ${JSON.stringify(now)} of ${JSON.stringify(want)}; it shows ${JSON.stringify(await editorLines(s))}`);
    last = now;
  }
  expect(await s.execute<boolean>("return !!document.querySelector('.file-modal');")).toBe(false);
  expect(await editorLines(s)).toBe(expected);
  x.key('ctrl+s');
  await s.waitFor('the file saved', async () => fs.readFileSync(file, 'utf8') === expected);
});

it('ends an open dead key where it was typed when a click follows at once, beside CPU burners', async () => {
  const opened = await openThreeLines(dir, 'accents.md');
  app = opened.app;
  for (let i = 1; i <= 5; i++) {
    expect({ try: i, text: await accentThenClick(opened.s, opened.x, i) }).toEqual({ try: i, text: ACCENT_THEN_CLICK });
  }
});

it.skipIf(!!noIbus)('ends a Hangul syllable IBus composes where it was typed when a click follows at once, beside CPU burners', async () => {
  method = await startIbus({ engine: 'hangul' });
  const opened = await openWithInputMethod(dir, method);
  app = opened.app;
  const click = CASES[0];
  for (let i = 1; i <= 20; i++) {
    expect(await wordThenClicks(opened.s, opened.x, { word: [typed('gksrmf')] }, click, i)).toEqual({
      try: i,
      text: click.lines('한글').join('\n'),
      presses: click.detail,
    });
  }
});
