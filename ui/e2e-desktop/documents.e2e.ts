// The document in the real program: closing the window over unsaved changes asks first (Save,
// Discard, Cancel) and closes at once when nothing is unsaved, and so does opening another
// document; a file that cannot be opened as text says why and leaves the open document as it was;
// a Save over a file that another program changed meanwhile asks before writing, also when the
// change lands while the write is under way; a document with a second name (a hard link) is saved
// so that both names show the saved text.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, PROGRAM, waitForPage, type DesktopApp } from './desktop';
import { alive, driverCall, pressCtrl, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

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
  await pressCtrl(s, END);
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
  // The editor draws only the lines in view: a large document is known by its title and first line.
  const shown =
    text.length < 50_000
      ? async () => (await editorText(s)) === text
      : async () => (await s.title()) === `notes.md - RizuRazede` && !!(await editorText(s))?.startsWith(text.slice(0, text.indexOf('\n')));
  await s.waitFor('the file in the editor', shown);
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
    // A question would hold the window open for good: ending at all is the proof, however busy
    // the machine is.
    expect(await ended(pid, HANG_LIMIT_MS)).toBe(true);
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
  it('says why for a binary file, a Latin-1 one and a missing one, and keeps the open document', async () => {
    const script = path.join(dir, 'dialogs.json');
    const { s, file } = await openDocument('# Still here\n', { RIZU_TEST_DIALOGS: script });
    const picture = path.join(dir, 'picture.md');
    fs.writeFileSync(picture, Buffer.from('89504e470d0a1a0a0000000d4948445200000004', 'hex'));
    const latin = path.join(dir, 'latin.md');
    fs.writeFileSync(latin, Buffer.from('Caf\xE9', 'latin1'));
    const missing = path.join(dir, 'missing.md');

    const cases = [
      [picture, 'not a text file'],
      [latin, 'not UTF-8 text'],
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
    expect(fs.readFileSync(latin)).toEqual(Buffer.from('Caf\xE9', 'latin1'));
  });
});


/** File → a tile of the File dialog. */
async function fileTile(s: Session, title: string) {
  await s.execute(
    `const b = Array.from(document.querySelectorAll('.menubar button')).find((x) => x.textContent.trim() === 'File'); b.click();`,
  );
  await s.waitFor('the File dialog', () => s.execute<boolean>("return !!document.querySelector('.file-tile');"));
  await s.execute(
    `Array.from(document.querySelectorAll('.file-tile')).find((t) => t.textContent.includes(arguments[0])).click();`,
    [title],
  );
}

describe('saving over a file another program changed', () => {
  it('Ctrl+S asks and writes nothing until the answer: Cancel, then Overwrite; Reload from disk shows the file', async () => {
    const { s, file } = await openDocument('# Notes\n');
    await typeAtEnd(s, 'mine');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('mine'));
    fs.appendFileSync(file, 'a line from another program\n');

    await pressCtrl(s, 's');
    await s.waitFor('the question', () => question(s));
    expect(await question(s)).toEqual({ title: 'File changed on disk', buttons: ['Cancel', 'Reload from disk', 'Overwrite'] });
    expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\na line from another program\n');
    await answer(s, 'Cancel');
    await s.waitFor('the question to go', async () => !(await question(s)));
    expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\na line from another program\n');

    await pressCtrl(s, 's');
    await s.waitFor('the question again', () => question(s));
    await answer(s, 'Overwrite');
    await s.waitFor('the file on disk', async () => fs.readFileSync(file, 'utf8') === '# Notes\nmine');

    fs.writeFileSync(file, 'rewritten elsewhere\n');
    await typeAtEnd(s, ' dropped');
    await s.waitFor('the second edit', async () => (await editorText(s))?.endsWith(' dropped'));
    await pressCtrl(s, 's');
    await s.waitFor('the third question', () => question(s));
    await answer(s, 'Reload from disk');
    await s.waitFor('the file in the editor', async () => (await editorText(s)) === 'rewritten elsewhere\n');
    expect(fs.readFileSync(file, 'utf8')).toBe('rewritten elsewhere\n');
  });

  it('a file deleted meanwhile is written again without a question', async () => {
    const { s, file } = await openDocument('# Notes\n');
    await typeAtEnd(s, 'kept');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('kept'));
    fs.rmSync(file);
    await pressCtrl(s, 's');
    await s.waitFor('the file written again', async () => fs.existsSync(file) && fs.readFileSync(file, 'utf8') === '# Notes\nkept');
    expect(await question(s)).toBeNull();
  });
});

describe('saving while another program replaces the file', () => {
  it('a large document: the question is asked and nothing of theirs is lost', async () => {
    // Their copy holds what the window read, so the check before the write finds the same text;
    // only the file under the name is another one each time (cp + mv, over and over).
    const line = 'A line of a large document that another program keeps saving over and over.\n';
    const text = line.repeat(Math.ceil((8 << 20) / line.length));
    const { s, file } = await openDocument(text);
    const theirs = fs.mkdtempSync(path.join(dir, 'theirs-'));
    fs.writeFileSync(path.join(theirs, 'copy.md'), text);
    await typeAtEnd(s, 'mine');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('mine'));

    const replacer = spawn('bash', ['-c', 'while :; do cp "$1/copy.md" "$1/next.md" && mv "$1/next.md" "$2"; done', 'replace', theirs, file], {
      stdio: 'ignore',
    });
    try {
      await pressCtrl(s, 's');
      const saved = async () => (await toasts(s)).some((t) => /File saved successfully!|Failed to save file|Nothing was written to/.test(t));
      await s.waitFor('the question or a saved file', async () => (await question(s)) !== null || (await saved()));
      expect(await saved()).toBe(false);
      expect(await question(s)).toEqual({ title: 'File changed on disk', buttons: ['Cancel', 'Reload from disk', 'Overwrite'] });
    } finally {
      replacer.kill('SIGKILL');
      await new Promise((r) => (replacer.exitCode !== null || replacer.signalCode ? r(null) : replacer.once('exit', r)));
    }
    expect(fs.readFileSync(file, 'utf8') === text).toBe(true);
    expect(fs.readdirSync(path.dirname(file))).toEqual(['notes.md']);
    await answer(s, 'Cancel');
    await s.waitFor('the question to go', async () => !(await question(s)));
    expect(fs.readFileSync(file, 'utf8') === text).toBe(true);
  });
});

describe('a document with a second name (a hard link)', () => {
  const alias = (file: string) => path.join(path.dirname(file), 'notes-alias.md');
  const safeCopies = (file: string) => fs.readdirSync(path.dirname(file)).filter((n) => n.startsWith('notes.md.rizu-safe-'));

  it('Ctrl+S writes the one file: both names show the saved text, and no safe copy stays', async () => {
    const { s, file } = await openDocument('# Linked\n');
    fs.linkSync(file, alias(file));
    await typeAtEnd(s, 'saved');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('saved'));
    await pressCtrl(s, 's');
    await s.waitFor('the saved toast', async () => (await toasts(s)).some((t) => t.includes('File saved successfully!')));
    expect(fs.readFileSync(file, 'utf8')).toBe('# Linked\nsaved');
    expect(fs.readFileSync(alias(file), 'utf8')).toBe('# Linked\nsaved');
    expect(fs.statSync(file).nlink).toBe(2);
    expect(safeCopies(file)).toEqual([]);
  });

  it('killed in the middle of the write, the safe copy beside it holds the whole old text', async () => {
    const old = '# Linked\n' + 'old text of the document\n'.repeat(20000);
    const mark = path.join(fs.mkdtempSync(path.join(dir, 'mark-')), 'paused');
    const { s, file } = await openDocument(old, { RIZU_TEST_PAUSE_SAVE: mark });
    fs.linkSync(file, alias(file));
    await typeAtEnd(s, 'new');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('new'));
    await pressCtrl(s, 's');
    await s.waitFor('the save paused half way', async () => fs.existsSync(mark) && /^\d+\n$/.test(fs.readFileSync(mark, 'utf8')));
    const saver = Number(fs.readFileSync(mark, 'utf8'));
    process.kill(saver, 'SIGKILL');
    expect(await ended(saver, HANG_LIMIT_MS)).toBe(true);

    const copies = safeCopies(file);
    expect(copies).toHaveLength(1);
    expect(fs.readFileSync(path.join(path.dirname(file), copies[0]), 'utf8') === old).toBe(true);
    const now = fs.readFileSync(file, 'utf8');
    expect(now === `${old}new`).toBe(false);  // stopped half way, as asked
    expect(fs.readFileSync(alias(file), 'utf8') === now).toBe(true);
  });
});

describe('opening another document over unsaved text', () => {
  it('File → Open Markdown asks first: Cancel keeps the text and opens no dialog, Discard opens the file', async () => {
    const script = path.join(dir, 'open-dialogs.json');
    const other = path.join(dir, 'other.md');
    fs.writeFileSync(other, 'the other document\n');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: other }] }));
    const { s, file } = await openDocument('# Notes\n', { RIZU_TEST_DIALOGS: script });
    await typeAtEnd(s, 'typed, not saved');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('typed, not saved'));

    await fileTile(s, 'Open Markdown');
    await s.waitFor('the question', () => question(s));
    expect(await question(s)).toEqual({ title: 'Unsaved changes', buttons: ['Cancel', 'Discard', 'Save'] });
    await answer(s, 'Cancel');
    await s.waitFor('the question to go', async () => !(await question(s)));
    expect(await editorText(s)).toBe('# Notes\ntyped, not saved');
    expect(await s.title()).toBe(`${path.basename(file)} - RizuRazede`);

    await fileTile(s, 'Open Markdown');
    await s.waitFor('the question again', () => question(s));
    await answer(s, 'Discard');
    await s.waitFor('the other document', async () => (await editorText(s)) === 'the other document\n');
    expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\n');
    // Only the second Open Markdown reached the native dialog (the shell logs each one asked).
    expect(fs.readFileSync(`${script}.log`, 'utf8').trim().split('\n')).toHaveLength(1);
  });

  it('New File with Save writes the text first, then creates the new file', async () => {
    const script = path.join(dir, 'new-dialogs.json');
    const created = path.join(dir, 'created.md');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'save', result: created }] }));
    const { s, file } = await openDocument('# Notes\n', { RIZU_TEST_DIALOGS: script });
    await typeAtEnd(s, 'saved on the way');
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('saved on the way'));
    await fileTile(s, 'New File');
    await s.waitFor('the question', () => question(s));
    await answer(s, 'Save');
    await s.waitFor('the new file', async () => fs.existsSync(created));
    expect(fs.readFileSync(file, 'utf8')).toBe('# Notes\nsaved on the way');
    await s.waitFor('the title', async () => (await s.title()) === 'created.md - RizuRazede');
    expect(await editorText(s)).toBe('');
  });
});
