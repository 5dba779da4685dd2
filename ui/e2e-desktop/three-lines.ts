// Three short lines in the real editor, typed afresh with real keys, and what the page receives of
// the keys and presses that follow: the fixture of the tests that mix typing and clicks.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { realWindow, type RealWindow } from './xinput';

/** How xdotool types at 50 keys a second. */
export const typed = (text: string) => `type --delay 20 "${text}"`;

// The text the editor shows, line by line (the document stays short enough to be laid out whole).
export const editorLines = (s: Session) =>
  s.execute<string>(`return Array.from(document.querySelectorAll('#editor-textarea .cm-line'), (l) => l.textContent).join('\\n');`);

// Three lines with the caret after "alpha", typed afresh for each try.
export const LINES = ['alpha', 'bravo', 'charlie'];
export async function threeLines(s: Session, x: RealWindow) {
  x.play('key ctrl+a', ...LINES.flatMap((l, i) => (i ? ['key Return', `type "${l}"`] : [`type "${l}"`])), 'key ctrl+Home', 'key End');
  await s.waitFor('the three lines with the caret after alpha', async () => {
    if ((await editorLines(s)) !== LINES.join('\n')) return false;
    return s.execute<boolean>(
      `const sel = getSelection();
       return sel.isCollapsed && sel.focusNode?.textContent === 'alpha' && sel.focusOffset === 5;`,
    );
  });
}

/** The editor's text set by the page (typed, it would go through the input method), the caret at `caret`. */
export async function setLines(s: Session, lines: string[], caret: number) {
  await s.execute(
    `const view = document.querySelector('#editor-textarea').cmTile.root.view;
     view.focus();
     view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[0] }, selection: { anchor: arguments[1] } });`,
    [lines.join('\n'), caret],
  );
  await s.waitFor('the lines set', async () => (await editorLines(s)) === lines.join('\n'));
}

/**
 * From now on: counts the typed characters (their key releases) and lists the click count of each
 * press the page receives from the user (not the copy the editor hands on from its margin to its
 * text); `window.__busyMs` set, the next typed space keeps the page's thread busy that long, so
 * the keys after it and the click wait on their way to the page.
 */
export const watchPresses = (s: Session) =>
  s.execute(
    `window.__received = { keys: 0, presses: [] };
     window.__busyMs = 0;
     window.addEventListener('keyup', (e) => { if (e.key.length === 1) window.__received.keys++; }, true);
     window.addEventListener('mousedown', (e) => { if (e.isTrusted) window.__received.presses.push(e.detail); }, true);
     window.addEventListener('keydown', (e) => {
       if (e.key !== ' ' || !window.__busyMs) return;
       const end = performance.now() + window.__busyMs;
       window.__busyMs = 0;
       while (performance.now() < end);
     }, true);`,
  );
export const presses = (s: Session) => s.execute<{ keys: number; presses: number[] }>('return window.__received;');

/**
 * The program (its environment added to) with the three lines in its editor, the caret there, and
 * the page's input watched. GTK's own input method unless `env` names another: GTK would pick an
 * installed IBus module by itself, and an open dead key ends otherwise there.
 */
export async function openThreeLines(dir: string, name: string, env: Record<string, string> = { GTK_IM_MODULE: 'gtk-im-context-simple' }) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, LINES.join('\n'));
  const app: DesktopApp = await launchDesktop({ args: [file], env });
  const s = app.session;
  try {
    await waitForPage(s);
    await s.waitFor('the file in the editor', async () => (await editorLines(s)) === LINES.join('\n'));
    const x = await realWindow(app, s);
    await x.click('the last line', "return document.querySelector('#editor-textarea .cm-line:last-child');");
    await s.waitFor('the caret in the editor', () => s.execute<boolean>("return !!document.activeElement?.closest('.cm-content');"));
    await watchPresses(s);
    return { app, s, x };
  } catch (e) {
    await app.stop();
    throw e;
  }
}

/**
 * One click on the last line, seen by the page: it ends the series of presses before it. It lands
 * well right of the line's middle, where the tries click, so that a try's press starts a series of
 * its own.
 */
export async function clickTheLastLine(s: Session, x: RealWindow) {
  const [middleX, lastY] = await x.at('charlie', "return document.querySelector('#editor-textarea .cm-line:last-child');");
  const lastX = middleX + 80;
  const clicked = (await presses(s)).presses.length;
  // (xdotool's --sync waits for a move: the pointer first leaves the place, where the last try may have left it.)
  x.play(`mousemove --sync ${lastX} ${lastY + 30}`, `mousemove --sync ${lastX} ${lastY}`, 'click 1');
  await s.waitFor('the click on the last line', async () => (await presses(s)).presses.length > clicked);
}

/** The middle of the word "bravo" on the screen (the text itself, not its line, which is as wide as the editor). */
export const bravoAt = (x: RealWindow) =>
  x.at(
    'bravo',
    `const r = document.createRange();
     r.selectNodeContents(document.querySelectorAll('#editor-textarea .cm-line')[1]);
     return r;`,
  );

/**
 * Gives the accent key of a layout with dead keys a key of its own on this display, as a keyboard
 * with such a layout has. Else xdotool binds it to a spare key for each press and takes the binding
 * back right after; on a loaded machine the program then reads the press with the binding gone,
 * as a key that types nothing.
 */
export function withDeadAcute() {
  if (!execFileSync('xmodmap', ['-pke'], { encoding: 'utf8' }).includes(' dead_acute')) execFileSync('xmodmap', ['-e', 'keycode any = dead_acute']);
}

/**
 * Types " abc" after "alpha", then the accent key of a layout with dead keys, and clicks at once
 * at the end of "charlie"; once the page has the click, types "e". Gives what the editor shows then.
 */
export async function accentThenClick(s: Session, x: RealWindow, i: number): Promise<string> {
  withDeadAcute();
  await threeLines(s, x);
  const [restX, restY] = await x.at('alpha', "return document.querySelector('#editor-textarea .cm-line');");
  const [endX, endY] = await x.at('the end of charlie', "return document.querySelector('#editor-textarea .cm-line:last-child');");
  const before = await presses(s);
  x.play(`mousemove --sync ${restX} ${restY}`, typed(' abc'), 'key dead_acute', `mousemove --sync ${endX} ${endY}`, 'click 1');
  await s.waitFor(`the click of try ${i}`, async () => (await presses(s)).presses.length > before.presses.length);
  x.play('type e');
  await s.waitFor(`the e of try ${i}`, async () => (await presses(s)).keys >= before.keys + ' abce'.length);
  return editorLines(s);
}

/**
 * What a click right after an open dead key leaves, at any load: GTK's input method shows the
 * accent where it was typed, and the click, which acts at once, ends it there as shown; the
 * letter typed after the click lands at the click, without it. Nothing typed is lost.
 */
export const ACCENT_THEN_CLICK = 'alpha abc\u00b4\nbravo\ncharliee';
