// The document in the real program: closing the window over unsaved changes asks first (Save,
// Discard, Cancel) and closes at once when nothing is unsaved; a file that cannot be opened as
// text says why and leaves the open document as it was.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, PROGRAM, waitForPage, type DesktopApp } from './desktop';
import { driverCall, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const CTRL = '\uE009';
const END = '\uE010';

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-documents-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

/** The text the editor shows (a text area's value, or the lines of the editing surface). */
const editorText = (s: Session) =>
  s.execute<string | null>(
    `const t = document.getElementById('editor-textarea');
     if (!t) return null;
     if ('value' in t) return t.value;
     return Array.from(t.querySelectorAll('.cm-line')).map((l) => l.textContent).join('\\n');`,
  );

/** Types `text` at the end of the document. */
async function typeAtEnd(s: Session, text: string) {
  const id = await s.findElement('#editor-textarea');
  await s.click(id);
  const keys = [
    { type: 'keyDown', value: CTRL },
    { type: 'keyDown', value: END },
    { type: 'keyUp', value: END },
    { type: 'keyUp', value: CTRL },
  ];
  await driverCall('POST', `${s.server}/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'kb', actions: keys }] });
  await driverCall('POST', `${s.server}/session/${s.id}/element/${id}/value`, { text });
}

const toasts = (s: Session) =>
  s.execute<string[]>("return Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent.trim());");

const question = (s: Session) =>
  s.execute<{ title: string; buttons: string[] } | null>(
    `const d = document.querySelector('.modal-dialog');
     return d && { title: d.querySelector('h3').textContent, buttons: Array.from(d.querySelectorAll('button')).map((b) => b.textContent) };`,
  );

const answer = (s: Session, label: string) =>
  s.execute(
    `Array.from(document.querySelectorAll('.modal-dialog button')).find((b) => b.textContent === arguments[0]).click();`,
    [label],
  );

/** The program's process: the one running PROGRAM with this test's private data home. */
function programPid(home: string): number | null {
  const exe = fs.realpathSync(PROGRAM);
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${path.join(home, 'data')}`)) {
        return Number(entry);
      }
    } catch {
      /* gone, or not ours */
    }
  }
  return null;
}

const alive = (pid: number) => {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z /.test(stat); // a zombie has ended
  } catch {
    return false;
  }
};

async function ended(pid: number, withinMs: number): Promise<boolean> {
  const end = Date.now() + withinMs;
  while (Date.now() < end) {
    if (!alive(pid)) return true;
    await new Promise((r) => setTimeout(r, 25));
  }
  return !alive(pid);
}

async function openDocument(text: string, env: Record<string, string> = {}): Promise<{ s: Session; file: string; pid: number }> {
  const file = path.join(fs.mkdtempSync(path.join(dir, 'doc-')), 'notes.md');
  fs.writeFileSync(file, text);
  app = await launchDesktop({ args: [file], env });
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  await s.waitFor('the file in the editor', async () => (await editorText(s)) === text);
  const pid = programPid(app.home);
  if (!pid) throw new Error('the program process was not found');
  return { s, file, pid };
}

/** Asks the window to close, as its close button does (the window service's close). */
const requestClose = (s: Session) => invokeFromPage(s, 'plugin:window|close', { label: 'main' });

describe('closing the window', () => {
  it('with nothing unsaved closes at once, without a question', async () => {
    const { s, pid } = await openDocument('# Notes\n');
    void requestClose(s).catch(() => {});
    expect(await ended(pid, 1_500)).toBe(true);
  });

  it('with unsaved changes asks; Cancel keeps the window and the text, Save writes the file and closes', async () => {
    const { s, file, pid } = await openDocument('# Notes\n');
    await typeAtEnd(s, 'typed, not saved');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('typed, not saved'));

    await requestClose(s);
    await s.waitFor('the question', () => question(s));
    expect(await question(s)).toEqual({ title: 'Unsaved changes', buttons: ['Cancel', 'Discard', 'Save'] });
    await new Promise((r) => setTimeout(r, 700)); // longer than the shut-down delay
    expect(alive(pid)).toBe(true);

    await answer(s, 'Cancel');
    await s.waitFor('the question to go', async () => !(await question(s)));
    expect(await editorText(s)).toBe('# Notes\ntyped, not saved');
    expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\n');

    await requestClose(s);
    await s.waitFor('the question again', () => question(s));
    await answer(s, 'Save').catch(() => {}); // the window may be gone before the driver answers
    expect(await ended(pid, HANG_LIMIT_MS)).toBe(true);
    expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\ntyped, not saved');
  });

  it('Discard closes without writing', async () => {
    const { s, file, pid } = await openDocument('keep me\n');
    await typeAtEnd(s, 'throw away');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('throw away'));
    await requestClose(s);
    await s.waitFor('the question', () => question(s));
    await answer(s, 'Discard').catch(() => {});
    expect(await ended(pid, HANG_LIMIT_MS)).toBe(true);
    expect(fs.readFileSync(file, 'utf8')).toBe('keep me\n');
  });
});

describe('opening what is not a text file', () => {
  it('says why for a binary file and a missing one, and keeps the open document', async () => {
    const script = path.join(dir, 'dialogs.json');
    const { s, file } = await openDocument('# Still here\n', { RIZU_TEST_DIALOGS: script });
    const picture = path.join(dir, 'picture.md');
    fs.writeFileSync(picture, Buffer.from('89504e470d0a1a0a0000000d4948445200000004', 'hex'));
    const missing = path.join(dir, 'missing.md');

    const cases = [
      [picture, 'not a text file'],
      [missing, 'no such file'],
    ];
    fs.writeFileSync(script, JSON.stringify({ answers: cases.map(([picked]) => ({ kind: 'open', result: picked })) }));
    for (const [picked, reason] of cases) {
      await s.execute(
        `const b = Array.from(document.querySelectorAll('.menubar button')).find((x) => x.textContent.trim() === 'File'); b.click();`,
      );
      await s.waitFor('the File dialog', () => s.execute<boolean>("return !!document.querySelector('.file-tile');"));
      await s.execute(
        `Array.from(document.querySelectorAll('.file-tile')).find((t) => t.textContent.includes('Open Markdown')).click();`,
      );
      const expected = `Failed to open file: ${picked} (${reason})`;
      await s.waitFor(expected, async () => (await toasts(s)).some((t) => t.includes(expected)));
      expect(await editorText(s)).toBe('# Still here\n');
      expect(await s.title()).toBe(`${path.basename(file)} - RizuRazede`);
    }
  });
});
