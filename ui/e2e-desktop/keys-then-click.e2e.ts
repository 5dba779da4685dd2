// Keys typed right before a click land where they were typed. Real keys at 50 a second (xdotool,
// 20 ms a key), and 0.1 s after the last one a real click: on File, which opens a dialog that
// takes the focus (the editor keeps every key), and on the commit dialog's Commit, which reads
// its fields (the commit carries the whole e-mail typed into its E-mail field). Twenty tries each.
//
// A busy page thread makes the keys queue on their way to the page, while a click goes on
// another road; run beside a CPU load (`stress-ng --cpu "$(nproc)"`) to make that queue long.
// The verdicts wait for what the page has received, never for a time.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { runGit } from '../../tests/standins/git-http.mjs';
import { launchDesktop, press, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { createCredentials, gitTile, toasts, typeInto, waitToast } from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { ACCENT_THEN_CLICK, accentThenClick, bravoAt, clickTheLastLine, editorLines, openThreeLines, presses, setLines, threeLines, typed } from './three-lines';
import { realWindow, withText, type RealWindow } from './xinput';

const TRIES = 20;
const REFUSED = 'refused for the next try';
/** The pause before the click. */
const PAUSE = 'sleep 0.1';

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-keys-click-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

/** Counts, from now on, the typed characters (their key releases) and the clicks the page receives. */
const countInput = (s: Session) =>
  s.execute(
    `window.__received = { keys: 0, clicks: 0 };
     window.addEventListener('keyup', (e) => { if (e.key.length === 1) window.__received.keys++; }, true);
     window.addEventListener('click', () => { window.__received.clicks++; }, true);`,
  );
const received = (s: Session) => s.execute<{ keys: number; clicks: number }>('return window.__received;');

it('keeps every key typed into the editor right before a click on File', async () => {
  const file = path.join(dir, 'doc.md');
  fs.writeFileSync(file, '# Notes\n');
  app = await launchDesktop({ args: [file] });
  const s = app.session;
  await waitForPage(s);
  await s.waitFor('the file in the editor', async () => (await editorLines(s)) === '# Notes\n');
  const x = await realWindow(app, s);
  await x.click('the last line', "return document.querySelector('#editor-textarea .cm-line:last-child');");
  await s.waitFor('the caret in the editor', () => s.execute<boolean>("return !!document.activeElement?.closest('.cm-content');"));
  await countInput(s);
  const [restX, restY] = await x.at('the first line', "return document.querySelector('#editor-textarea .cm-line');");
  const [fileX, fileY] = await x.at('the File button', withText('.menubar button'), ['File']);

  let expected = '# Notes\n';
  let keys = 0;
  for (let i = 1; i <= TRIES; i++) {
    const words = `try ${i} quick brown fox `;
    const before = await received(s);
    // The pointer rests on the text while the keys are typed, then goes to File.
    x.play(`mousemove --sync ${restX} ${restY}`, typed(words), PAUSE, `mousemove --sync ${fileX} ${fileY}`, 'click 1');
    expected += words;
    keys += words.length;
    // Once every key and the click have reached the page, the editor's text is final.
    await s.waitFor(`the keys and the click of try ${i}`, async () => {
      const now = await received(s);
      return now.keys >= keys && now.clicks > before.clicks;
    });
    expect({ try: i, text: await editorLines(s) }).toEqual({ try: i, text: expected });
    await s.waitFor('the File dialog', () => s.execute<boolean>("return !!document.querySelector('.file-modal');"));
    x.key('Escape');
    await s.waitFor('the dialog gone and the caret back in the editor', () =>
      s.execute<boolean>("return !document.querySelector('.file-modal') && !!document.activeElement?.closest('.cm-content');"),
    );
  }
});

it('commits the whole e-mail typed into the commit dialog right before a click on Commit', async () => {
  // git knows no one here, so the commit dialog asks for the name and e-mail.
  const home = path.join(dir, 'home');
  const repo = path.join(dir, 'repo');
  for (const d of [home, repo]) fs.mkdirSync(d);
  fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tuseConfigOnly = true\n');
  const git = (...args: string[]) => runGit(home, repo, ...args);
  git('init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(repo, 'notes.md'), '# Notes\n');
  git('add', 'notes.md');
  git('commit', '-q', '-m', 'Start');
  fs.writeFileSync(path.join(repo, 'notes.md'), '# Notes\n\nA change to commit.\n');
  git('add', 'notes.md');
  // Writes down the e-mail each commit would carry and refuses it, so the dialog stays open with
  // its fields for the next try. Without a name and e-mail it lets git say that it knows no one.
  const carried = path.join(dir, 'carried.txt');
  const hook = path.join(repo, '.git', 'hooks', 'pre-commit');
  fs.writeFileSync(hook, `#!/bin/sh\nemail=$(git config user.email) || exit 0\necho "$email" >> '${carried}'\necho '${REFUSED}' >&2\nexit 1\n`);
  fs.chmodSync(hook, 0o755);
  const emails = () => (fs.existsSync(carried) ? fs.readFileSync(carried, 'utf8').split('\n').slice(0, -1) : []);

  const script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: repo }, { kind: 'ask', result: true }] }));
  app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script, HOME: home } });
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  // The tiles that change a repository first ask for the credential store to be set up.
  await gitTile(s, 'Commit');
  await createCredentials(s);
  await gitTile(s, 'Open Repository');
  await waitToast(s, `Git repository opened: ${repo}`);
  await press(s, '.file-browser-modal button', 'Close');
  await press(s, '.git-status-trust', 'Not trusted');
  await waitToast(s, `Repository trusted: ${repo}`);

  await gitTile(s, 'Commit');
  await typeInto(s, '.commit-modal input', 'Keys before a click');
  const EMAIL = '.commit-modal .git-identity input[type="email"]';
  const hasEmailField = () => s.execute<boolean>('return !!document.querySelector(arguments[0]);', [EMAIL]);
  if (!(await hasEmailField())) {
    // A dialog that asks only once git has said it knows no one.
    await press(s, '.commit-modal button.primary', 'Commit');
    await s.waitFor('the E-mail field', hasEmailField);
  }
  await typeInto(s, '.commit-modal .git-identity input[type="text"]', 'Ana');

  const x = await realWindow(app, s);
  for (let i = 1; i <= TRIES; i++) {
    const [fieldX, fieldY] = await x.at('the E-mail field', `return document.querySelector(${JSON.stringify(EMAIL)});`);
    const [commitX, commitY] = await x.at('Commit', withText('.commit-modal button.primary'), ['Commit']);
    const email = `ana.${i}@example.org`;
    // Into the field, its old text selected and removed, the address typed, then Commit.
    x.play(`mousemove --sync ${fieldX} ${fieldY}`, 'click 1', 'key ctrl+a BackSpace', typed(email), PAUSE, `mousemove --sync ${commitX} ${commitY}`, 'click 1');
    // Done once the page shows what git answered: the hook's refusal, closed for the next try.
    await s.waitFor(`the answer to try ${i}`, async () => (await toasts(s)).some((t) => t.includes(REFUSED)));
    expect({ try: i, email: emails()[i - 1] }).toEqual({ try: i, email });
    await s.execute(
      `for (const t of document.querySelectorAll('.toast')) if (t.textContent.includes(arguments[0])) t.querySelector('.toast-close').click();`,
      [REFUSED],
    );
    await s.waitFor('the answer closed', async () => !(await toasts(s)).some((t) => t.includes(REFUSED)));
  }
  expect(git('log', '--format=%s')).toBe('Start\n');
});

it.each([
  // A double click selects the word, a triple click the line (with its line break): what they do
  // with no key before them, on an idle page and on one busy while the keys and the click come.
  { name: 'a double click with no key before it', keys: '', clicks: 2, busyMs: 0, tries: 20, lines: ['alpha', 'Y', 'charlie'] },
  { name: 'a double click right after typing', keys: ' DBL', clicks: 2, busyMs: 0, tries: 20, lines: ['alpha DBL', 'Y', 'charlie'] },
  { name: 'a double click while the typed keys wait 0.3 s', keys: ' DBL', clicks: 2, busyMs: 300, tries: 20, lines: ['alpha DBL', 'Y', 'charlie'] },
  { name: 'a triple click right after typing', keys: ' TRI', clicks: 3, busyMs: 0, tries: 5, lines: ['alpha TRI', 'Ycharlie'] },
  { name: 'a triple click while the typed keys wait 0.3 s', keys: ' TRI', clicks: 3, busyMs: 300, tries: 5, lines: ['alpha TRI', 'Ycharlie'] },
  // Longer than any bound a wait for the page could have had: the keys still come first.
  { name: 'a double click while the typed keys wait 6 s', keys: ' DBL', clicks: 2, busyMs: 6000, tries: 3, lines: ['alpha DBL', 'Y', 'charlie'] },
])('keeps $name what it is, after the keys', async ({ keys, clicks, busyMs, tries, lines }) => {
  const opened = await openThreeLines(dir, 'clicks.md');
  app = opened.app;
  const { s, x } = opened;
  for (let i = 1; i <= tries; i++) {
    // A press at the place of the last one and within the double-click time continues its series
    // (counts 3 and 4): a click elsewhere first ends the last try's series however fast the tries
    // follow each other. The keys below then set the caret afresh.
    if (keys) await clickTheLastLine(s, x);
    await threeLines(s, x);
    const [wordX, wordY] = await bravoAt(x);
    // With no keys: a click first, so that no key comes right before the double click.
    if (!keys) await clickTheLastLine(s, x);
    const before = await presses(s);
    await s.execute('window.__busyMs = arguments[0];', [busyMs]);
    // (xdotool's --sync waits for a move: the pointer first leaves the place of the last try.)
    x.play(
      `mousemove --sync ${wordX} ${wordY + 30}`,
      `mousemove --sync ${wordX} ${wordY}`,
      ...(keys ? [typed(keys)] : []),
      `click --repeat ${clicks} --delay 40 1`,
    );
    await s.waitFor(`the keys and the clicks of try ${i}`, async () => {
      const now = await presses(s);
      return now.keys >= before.keys + keys.length && now.presses.length >= before.presses.length + clicks;
    });
    // Then a key replaces what the clicks selected.
    x.play('type Y');
    await s.waitFor(`the Y of try ${i}`, async () => (await presses(s)).keys > before.keys + keys.length);
    const now = await presses(s);
    expect({ try: i, text: await editorLines(s), presses: now.presses.slice(before.presses.length) }).toEqual({
      try: i,
      text: lines.join('\n'),
      presses: Array.from({ length: clicks }, (_, n) => n + 1),
    });
  }
});

it('lets a click right after an open dead key act at once, and loses no key', async () => {
  const opened = await openThreeLines(dir, 'accents.md');
  app = opened.app;
  const { s, x } = opened;
  for (let i = 1; i <= 5; i++) {
    expect({ try: i, text: await accentThenClick(s, x, i) }).toEqual({ try: i, text: ACCENT_THEN_CLICK });
  }
});

// The column just left of the text beside line `n` (0 is the first), in the editor's margin.
const edgeOf = (x: RealWindow, n: number) =>
  x.at(
    `the column left of line ${n + 1}`,
    `const line = document.querySelectorAll('#editor-textarea .cm-line')[arguments[0]];
     const r = document.createRange();
     r.setStart(line.firstChild, 0);
     r.setEnd(line.firstChild, 1);
     const c = r.getBoundingClientRect();
     return { getBoundingClientRect: () => ({ left: c.left - 1.5, top: c.top, width: 1, height: c.height }) };`,
    [n],
  );

it("puts the caret where a press on the editor's left edge is made, beside the first line too", async () => {
  const opened = await openThreeLines(dir, 'edge.md');
  app = opened.app;
  const { s, x } = opened;
  const lines = Array.from({ length: 10 }, (_, n) => `line ${n + 1}`);
  await setLines(s, lines, 0);
  const [edgeX, edgeY] = await edgeOf(x, 0);
  /** Plays `steps` (`keys` typed characters, one press), then types Z: the text and the click counts the page saw. */
  const pressThenZ = async (what: string, steps: string[], keys = 0) => {
    const before = await presses(s);
    x.play(...steps);
    await s.waitFor(`the press of ${what}`, async () => (await presses(s)).presses.length > before.presses.length);
    x.play('type Z');
    await s.waitFor(`the Z of ${what}`, async () => (await presses(s)).keys > before.keys + keys);
    return { text: await editorLines(s), presses: (await presses(s)).presses.slice(before.presses.length) };
  };
  // (The pointer first leaves the place: xdotool's --sync waits for a move.)
  const toEdge = [`mousemove --sync ${edgeX} ${edgeY + 30}`, `mousemove --sync ${edgeX} ${edgeY}`];
  for (let i = 1; i <= TRIES; i++) {
    // A click elsewhere ends the last try's series of presses; then keys at the end of the document.
    await clickTheLastLine(s, x);
    lines[0] = `Z${lines[0]}`;
    lines[9] += '.';
    expect({ try: i, ...(await pressThenZ(`try ${i}`, ['key ctrl+End', 'type .', ...toEdge, 'click 1'], 1)) }).toEqual({
      try: i,
      text: lines.join('\n'),
      presses: [1],
    });
  }
  // With the whole text selected, the click collapses the selection there as a click on the text
  // does: the key replaces nothing.
  await clickTheLastLine(s, x);
  lines[0] = `Z${lines[0]}`;
  expect(await pressThenZ('the click after Ctrl+A', ['key ctrl+a', ...toEdge, 'click 1'])).toEqual({ text: lines.join('\n'), presses: [1] });
  // A drag from there to the edge beside the third line selects the first two lines.
  await clickTheLastLine(s, x);
  const [, thirdY] = await edgeOf(x, 2);
  const drag = [...toEdge, 'mousedown 1', `mousemove --sync ${edgeX} ${Math.round((edgeY + thirdY) / 2)}`, `mousemove --sync ${edgeX} ${thirdY}`, 'mouseup 1'];
  lines.splice(0, 3, `Z${lines[2]}`);
  expect(await pressThenZ('the drag', drag)).toEqual({ text: lines.join('\n'), presses: [1] });
});
