// The undo history in the real window starts at the document as it was opened: neither the
// editor's own Ctrl+Z nor the toolbar's Undo goes back past it, and Ctrl+S then writes the file's
// bytes unchanged. Keys and clicks are the web view's own input, so the focus moves as a user's.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { pressCtrl, type Session } from './driver';

const ORIGINAL = '# Report\n\nFirst line of the report.\n\n- one\n- two\n';

let dir: string;
let app: DesktopApp | undefined;
beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-history-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

const shown = (s: Session) =>
  s.execute<string>(
    `return Array.from(document.querySelectorAll('#editor-textarea .cm-line'), (l) => l.textContent).join('\\n');`,
  );

const undoButton = (s: Session) => s.findElement('.menubar button.fixed-menubar-btn[title="Undo"]');
const undoDisabled = (s: Session) =>
  s.execute<boolean>(`return document.querySelector('.menubar button.fixed-menubar-btn[title="Undo"]').disabled;`);

const savedToasts = (s: Session) =>
  s.execute<number>(
    `return Array.from(document.querySelectorAll('.toast')).filter((t) => t.textContent.includes('File saved successfully!')).length;`,
  );

type UndoWay = 'Ctrl+Z' | 'toolbar';

async function undo(s: Session, way: UndoWay) {
  if (way === 'Ctrl+Z') await pressCtrl(s, 'z');
  else await s.click(await undoButton(s));
}

describe('the undo history after a command-line open', () => {
  it.each([
    ['Ctrl+Z', ''],
    ['toolbar', ''],
    ['Ctrl+Z', 'word'],
    ['toolbar', 'word'],
  ] as Array<[UndoWay, string]>)('%s, after typing "%s", undoes one step more and saves the file as opened', async (way, typed) => {
    const file = path.join(dir, 'report.md');
    fs.writeFileSync(file, ORIGINAL);
    app = await launchDesktop({ args: [file] });
    const s = app.session;
    await waitForPage(s);
    await s.waitFor('the file in the editor', async () => (await shown(s)) === ORIGINAL);
    // Opening is not an edit: nothing to undo yet.
    await s.waitFor('the file named in the title', async () => (await s.title()).includes('report.md'));
    expect(await undoDisabled(s)).toBe(true);

    await s.click(await s.findElement('#editor-textarea'));
    await pressCtrl(s, '\uE010'); // Ctrl+End: type at the end
    if (typed) {
      await s.typeKeys(typed);
      await s.waitFor('the typed word', async () => (await shown(s)) === ORIGINAL + typed);
      await s.waitFor('Undo enabled', async () => !(await undoDisabled(s)));
    }
    // One undo more than keys typed: the last one has nothing left to undo.
    for (let i = 0; i <= typed.length; i++) await undo(s, way);
    await pressCtrl(s, 's');
    await s.waitFor('the save', async () => (await savedToasts(s)) > 0);
    expect({ shown: await shown(s), saved: fs.readFileSync(file, 'utf8') }).toEqual({ shown: ORIGINAL, saved: ORIGINAL });
    // The toolbar's history is back at its start. (The surface's own undo is an edit to it.)
    if (way === 'toolbar') expect(await undoDisabled(s)).toBe(true);
  });
});
