// Creating a note in a library folder linked through the notes panel, in the real window with trusted clicks and keys:
// New Note and Exports → Local Library under a name a file already holds leave that file's bytes
// as they were, write the new note beside it under a free name, and say which one.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { editorText, launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { pressCtrl, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const RETURN = '\uE007';

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-notes-create-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

/**
 * The program with `library` linked as a user links it: the notes panel's New Library, its folder
 * picker (answered by a script) and Select; every notice shown is recorded.
 */
async function start(library: string, args: string[] = []): Promise<Session> {
  const script = path.join(dir, `dialogs-${path.basename(library)}.json`);
  fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: library }] }));
  app = await launchDesktop({ args, env: { RIZU_TEST_DIALOGS: script } });
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  await s.waitFor('the editor', () => s.execute<boolean>("return !!document.querySelector('.cm-content');"));
  // Every notice shown, kept past its own closing.
  await s.execute(
    `window.__notices = [];
     new MutationObserver(() => {
       for (const m of document.querySelectorAll('.toast-message')) {
         if (!m.__seen) { m.__seen = true; window.__notices.push(m.textContent.trim()); }
       }
     }).observe(document.body, { childList: true, subtree: true });`,
  );
  await clickOn(s, 'the RoroDivoz button', barButton('RoroDivoz'));
  await s.waitFor('the notes panel to stand open', () =>
    s.execute<boolean>("const p = document.querySelector('.rorodivoz-sidebar-open'); return !!p && getComputedStyle(p).left === '0px';"),
  );
  const select = "return document.querySelector('.locallib-btn-primary');";
  await clickOn(s, 'the New Library button', panelButton('New Library'), `return !!(() => { ${select} })();`);
  await clickOn(s, 'the Select button', select);
  await noticed(s, 'Configured');
  return s;
}

/**
 * A trusted click on the element the script returns, once there is one that takes it; with
 * `until`, clicked again until that holds (a press the page was not ready for yet changes nothing).
 */
async function clickOn(s: Session, what: string, script: string, until?: string): Promise<void> {
  await s.waitFor(what, async () => {
    if (until && (await s.execute<boolean>(until))) return true;
    const found = await s.execute<Record<string, string> | null>(script);
    if (!found) return false;
    // A panel still sliding in, or a dialog still closing over it, is not clicked yet.
    const clicked = await s.click(Object.values(found)[0]).then(() => true, () => false);
    return clicked && !until;
  });
}

/** An enabled button of the open notes panel, by its text. */
const panelButton = (text: string) =>
  `return Array.from(document.querySelectorAll('.rorodivoz-sidebar-open button')).find((b) => b.textContent.trim() === '${text}' && !b.disabled) ?? null;`;

/** A button of the two bars, by its tool tip or its text. */
const barButton = (text: string) =>
  `return Array.from(document.querySelectorAll('.menubar button, .menubar-bottom button')).find((b) => b.textContent.trim() === '${text}' || b.title === '${text}') ?? null;`;

async function noticed(s: Session, text: string): Promise<void> {
  let shown: string[] = [];
  await s
    .waitFor(`the notice "${text}"`, async () => (shown = await s.execute<string[]>('return window.__notices;')).includes(text))
    .catch(() => { throw new Error(`no notice "${text}" among: ${shown.join(" | ")}`); });
}

function library(files: Record<string, string>): string {
  const folder = fs.mkdtempSync(path.join(dir, 'library-'));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), text);
  return folder;
}

it('New Note with a title a file holds: that file keeps its bytes, the note is "Delta 2"', async () => {
  const theirs = '# Delta\n\nAn hour of text that nobody has anywhere else.\n';
  const folder = library({ 'delta.md': theirs });
  const s = await start(folder);
  await clickOn(s, 'the New Note button', panelButton('New Note'));
  await s.waitFor('the title field', () => s.execute<boolean>("return document.activeElement?.matches('.rorodivoz-create input') ?? false;"));
  await s.typeKeys(`Delta${RETURN}`);
  await noticed(s, 'Created note "Delta 2"');

  expect(fs.readFileSync(path.join(folder, 'delta.md'), 'utf8')).toBe(theirs);
  expect(fs.readdirSync(folder).sort()).toEqual(['delta-2.md', 'delta.md']);
  expect(fs.readFileSync(path.join(folder, 'delta-2.md'), 'utf8')).toMatch(/^# Delta 2\n\nCreated on /);
  // The list gives both files their size as they are: under half a kilobyte, "0KB".
  const rows = () =>
    s.execute<string[]>(`return Array.from(document.querySelectorAll('.rorodivoz-note')).map((r) =>
      r.querySelector('.rorodivoz-note-title').textContent + ' ' + r.querySelector('.rorodivoz-note-meta').textContent.split('•').pop().trim());`);
  await s.waitFor('both notes in the list', async () => (await rows()).length === 2);
  expect((await rows()).sort()).toEqual(['Delta 2 0KB', 'delta 0KB']);
});

it('Exports → Local Library under a name a file holds: that file keeps its bytes, the export is beside it', async () => {
  const theirs = '# Gamma\n\nwritten by another program\n';
  const folder = library({ 'gamma.md': theirs });
  const doc = path.join(dir, 'report.md');
  const text = `# Report\n\n${'A line of the long document.\n'.repeat(2000)}`;
  fs.writeFileSync(doc, text);
  const s = await start(folder, [doc]);
  await s.waitFor('the document', async () => (await editorText(s)).startsWith('# Report'));

  await clickOn(s, 'the Exports button', barButton('Exports'));
  await clickOn(s, 'the Library tile', `return Array.from(document.querySelectorAll('.export-cloud-section .export-tile'))
    .find((t) => t.textContent.includes('Library')) ?? null;`);
  await s.waitFor('the name field', () => s.execute<boolean>("return document.activeElement?.matches('.file-name-input') ?? false;"));
  await pressCtrl(s, 'a');
  await s.typeKeys(`gamma${RETURN}`);
  await noticed(s, 'Created note "gamma 2"');
  await noticed(s, 'Saved "gamma 2"');

  expect(fs.readFileSync(path.join(folder, 'gamma.md'), 'utf8')).toBe(theirs);
  expect(fs.readdirSync(folder).sort()).toEqual(['gamma-2.md', 'gamma.md']);
  expect(fs.readFileSync(path.join(folder, 'gamma-2.md'), 'utf8')).toBe(text);
});

it('New Note titled with slashes and dots: a ".md" file inside the library, nothing outside it', async () => {
  const folder = library({});
  const s = await start(folder);
  const title = '../../Escape/../x.';
  await clickOn(s, 'the New Note button', panelButton('New Note'));
  await s.waitFor('the title field', () => s.execute<boolean>("return document.activeElement?.matches('.rorodivoz-create input') ?? false;"));
  await s.typeKeys(`${title}${RETURN}`);
  await noticed(s, `Created note "${title}"`);

  expect(fs.readdirSync(folder)).toEqual(['_.._escape_.._x.md']);
  expect(fs.readFileSync(path.join(folder, '_.._escape_.._x.md'), 'utf8')).toMatch(/^# \.\.\/\.\.\/Escape\/\.\.\/x\.\n\nCreated on /);
  expect(fs.readdirSync(path.dirname(folder)).filter((n) => /escape/i.test(n))).toEqual([]);
});
