// The editor in the real window: after every step of a random sequence of keys sent through the
// web view's own input (typing, the keys the editor handles itself, its undo and redo, cut and
// paste), Ctrl+S writes exactly the text the editor shows.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { driverCall, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const CTRL = '\uE009';
const SHIFT = '\uE008';
const KEY = {
  Enter: '\uE007',
  Tab: '\uE004',
  Backspace: '\uE003',
  Delete: '\uE017',
  Left: '\uE012',
  Up: '\uE013',
  Right: '\uE014',
  Down: '\uE015',
  Home: '\uE011',
  End: '\uE010',
};

let dir: string;
let app: DesktopApp | undefined;
beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-editor-'));
});
afterAll(async () => {
  await app?.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

/** Presses `key` with the modifiers held, through the web view's own keyboard input. */
async function press(s: Session, key: string, modifiers: string[] = []) {
  const down = modifiers.map((value) => ({ type: 'keyDown', value }));
  const up = [...modifiers].reverse().map((value) => ({ type: 'keyUp', value }));
  const actions = [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up];
  await driverCall('POST', `${s.server}/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'kb', actions }] });
}

async function type(s: Session, text: string) {
  for (const ch of text) await press(s, ch);
}

// The text the editor shows: its lines (the document stays short enough to be laid out whole).
const shown = (s: Session) =>
  s.execute<string>(
    `return Array.from(document.querySelectorAll('#editor-textarea .cm-line'), (l) => l.textContent).join('\\n');`,
  );

function random(seed: number) {
  let v = seed >>> 0;
  return (n: number) => {
    v = (Math.imul(v, 1664525) + 1013904223) >>> 0;
    return v % n;
  };
}

describe('the editor in the real window', () => {
  it('saves exactly the text it shows after every step of a random sequence of keys', async () => {
    const file = path.join(dir, 'typed.md');
    fs.writeFileSync(file, '- first\n');
    app = await launchDesktop({ args: [file] });
    const s = app.session;
    await waitForPage(s);
    await s.waitFor('the file in the editor', async () => (await shown(s)) === '- first\n');
    await s.execute(`document.getElementById('editor-textarea').focus();`);
    await press(s, KEY.End, [CTRL]);

    const pick = random(7);
    const words = ['- item', '> quote', '| a | b', 'word', 'x'];
    const steps: Array<[string, () => Promise<void>]> = [
      ['type', () => type(s, words[pick(words.length)])],
      ['Enter', () => press(s, KEY.Enter)],
      ['Tab', () => press(s, KEY.Tab)],
      ['pipe', () => type(s, '|')],
      ['Backspace', () => press(s, KEY.Backspace)],
      ['Delete', () => press(s, KEY.Delete)],
      ['move', () => press(s, [KEY.Left, KEY.Right, KEY.Up, KEY.Down, KEY.Home, KEY.End][pick(6)])],
      ['select', () => press(s, [KEY.Left, KEY.Home, KEY.Up][pick(3)], [SHIFT])],
      ['undo', () => press(s, 'z', [CTRL])],
      ['redo', () => press(s, 'z', [CTRL, SHIFT])],
      ['cut', () => press(s, 'x', [CTRL])],
      ['paste', () => press(s, 'v', [CTRL])],
    ];
    const done: string[] = [];
    for (let i = 0; i < 24; i++) {
      const [name, step] = steps[pick(steps.length)];
      done.push(name);
      await step();
      const text = await shown(s);
      await press(s, 's', [CTRL]);
      const saved = await s
        .waitFor('the saved text', async () => fs.readFileSync(file, 'utf8') === text, HANG_LIMIT_MS, 50)
        .then(() => text, () => fs.readFileSync(file, 'utf8'));
      expect({ steps: done.join(' '), saved }).toEqual({ steps: done.join(' '), saved: text });
    }
    expect(fs.readFileSync(file, 'utf8')).not.toBe('- first\n');
  });

  it.each([
    ['the whole text', [['a', [CTRL]]], 'Z'],
    ['offset 1 to the end', [[KEY.Home, [CTRL]], [KEY.Right, []], [KEY.End, [CTRL, SHIFT]]], 'oZ'],
  ] as Array<[string, Array<[string, string[]]>, string]>)('saves exactly what was typed over %s', async (_name, select, expected) => {
    const file = path.join(dir, 'over.md');
    fs.writeFileSync(file, 'one\ntwo');
    await app?.stop();
    app = await launchDesktop({ args: [file] });
    const s = app.session;
    await waitForPage(s);
    await s.waitFor('the file in the editor', async () => (await shown(s)) === 'one\ntwo');
    await s.execute(`document.getElementById('editor-textarea').focus();`);
    for (const [key, modifiers] of select) await press(s, key, modifiers);
    await press(s, 'Z');
    await s.waitFor('the typed text', async () => (await shown(s)).includes('Z'));
    await press(s, 's', [CTRL]);
    await s.waitFor('the saved file', async () => fs.readFileSync(file, 'utf8') !== 'one\ntwo');
    expect({ shown: await shown(s), saved: fs.readFileSync(file, 'utf8') }).toEqual({ shown: expected, saved: expected });
  });
});
