// The dialogs in the real window, driven as a user drives them (trusted clicks, keys and pointer
// moves through WebDriver): Escape and Cancel give the editor the keyboard back, Escape is Cancel
// in the questions that guard unsaved text, the table generator holds still under the pointer,
// and what every dialog shows is readable on the screen.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { editorText, launchDesktop, reloadPage, waitForPage, type DesktopApp } from './desktop';
import { driverCall, pressCtrl, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { makeDocx, para } from '../src/import/testing/docx';
import { inPage, shownBoxesProbe, type ShownBox } from '../e2e/probes';
import { commonColour, contrastRatio, decodePng, drawnContrast, hex, type DrawnContrast } from './pixels';
import { realWindow } from './xinput';

const ESCAPE = '\uE00C';
const TAB = '\uE004';
const RETURN = '\uE006';
const END = '\uE010';

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-dialogs-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

async function start(options: { args?: string[]; env?: Record<string, string> } = {}): Promise<Session> {
  app = await launchDesktop(options);
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  await app.session.waitFor('the editor', () => app!.session.execute<boolean>("return !!document.querySelector('.cm-content');"));
  return app.session;
}

/** The WebDriver reference of the first element the script returns (null when it returns none). */
async function element(s: Session, script: string, args: unknown[] = []): Promise<string | null> {
  const found = await s.execute<Record<string, string> | null>(script, args);
  return found ? Object.values(found)[0] : null;
}

/** A trusted click on the element the script returns, once there is one. */
async function clickOn(s: Session, what: string, script: string, args: unknown[] = []): Promise<void> {
  const id = await s.waitFor(what, () => element(s, script, args));
  await s.click(id!);
}

const pressKey = (s: Session, key: string) =>
  driverCall('POST', `${s.server}/session/${s.id}/actions`, {
    actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });

/** A button of the two bars, by its tool tip or its text. */
const BAR_BUTTON = `return Array.from(document.querySelectorAll('.menubar button, .menubar-bottom button'))
  .find((b) => b.title === arguments[0] || b.textContent.trim() === arguments[0]) ?? null;`;

const dialogOpen = (s: Session) => s.execute<boolean>("return !!document.querySelector('[role=dialog]');");

/** Where the keyboard is: "editor" when in the editing surface, else a short description. */
const focusIsAt = (s: Session) =>
  s.execute<string>(
    `const a = document.activeElement;
     if (a?.closest('.cm-content')) return 'editor';
     return a ? a.tagName.toLowerCase() + (a.title ? '[title=' + a.title + ']' : '') + ' ' + (a.textContent || '').trim().slice(0, 30) : 'none';`,
  );

async function expectEditorFocused(s: Session, after: string): Promise<void> {
  let last = '';
  await s
    .waitFor(`the editor to have the focus after ${after}`, async () => (last = await focusIsAt(s)) === 'editor')
    .catch(() => expect(last, `focus after ${after}`).toBe('editor'));
}

// The buttons of the two bars that open a dialog.
const OPENERS = [
  'File',
  'Git Operations',
  'Exports',
  'Tasks',
  'Formatting',
  'Insert',
  'Images',
  'Tables',
  'Footnotes',
  'Extra',
  'Templates',
  'Mermaid Options',
  'UML Diagram Options',
  'Symbol Options',
  'Icons',
];

// The button of an open dialog that closes it without doing anything.
const CANCEL_BUTTON = `return Array.from(document.querySelectorAll('[role=dialog] button'))
  .find((b) => /^(Cancel|Close)$/.test(b.textContent.trim()) || /^(Cancel|Close)$/.test(b.getAttribute('aria-label') || b.title || '')) ?? null;`;

describe('dialogs and the keyboard', () => {
  it('after Escape, and after Cancel, the editor has the keyboard again, not the button that opened the dialog', async () => {
    const s = await start();
    for (const opener of OPENERS) {
      for (const how of ['Escape', 'Cancel'] as const) {
        await clickOn(s, `the ${opener} button`, BAR_BUTTON, [opener]);
        await s.waitFor(`the dialog of ${opener}`, () => dialogOpen(s));
        if (how === 'Escape') await pressKey(s, ESCAPE);
        else await clickOn(s, `the Cancel of ${opener}`, CANCEL_BUTTON);
        await s.waitFor(`the dialog of ${opener} to close by ${how}`, async () => !(await dialogOpen(s)));
        await expectEditorFocused(s, `${how} in the dialog of ${opener}`);
      }
    }
  });

  it('the first Tab and Shift+Tab in a dialog land on a control that shows its focus ring', async () => {
    const s = await start();
    const x = await realWindow(app!, s);
    const scale = await s.execute<number>('return window.devicePixelRatio || 1;');
    // The colour most pixels have in the band where a ring around the box is drawn (2 to 4 pixels
    // outside it), along the middle half of its top edge.
    const band = async (r: { left: number; top: number; width: number }) => {
      const picture = decodePng(Buffer.from(await s.screenshot(), 'base64'));
      return commonColour(picture, { x: (r.left + r.width / 4) * scale, y: (r.top - 4) * scale, width: (r.width / 2) * scale, height: 2 * scale })!;
    };
    for (const opener of ['Exports', 'File', 'Tables']) {
      for (const key of ['Tab', 'shift+Tab']) {
        await x.click(`the ${opener} button`, BAR_BUTTON, [opener]);
        await s.waitFor(`the dialog of ${opener}`, () => dialogOpen(s));
        const opened = await focusIsAt(s);
        x.key(key);
        await s.waitFor(`${key} to move the focus in the dialog of ${opener}`, async () => (await focusIsAt(s)) !== opened);
        const where = `${key} in ${opener}: ${await focusIsAt(s)}`;
        const box = await s.execute<{ left: number; top: number; width: number }>(
          'const r = document.activeElement.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width };',
        );
        const ringed = await band(box);
        await s.execute('document.activeElement.blur();');
        const bare = await band(box);
        expect(contrastRatio(ringed, bare), `${where}: ${hex(ringed)} against ${hex(bare)}`).toBeGreaterThanOrEqual(3);
        await pressKey(s, ESCAPE);
        await s.waitFor(`the dialog of ${opener} to close`, async () => !(await dialogOpen(s)));
      }
    }
  });

  it('Escape is Cancel in the questions over unsaved text: the text stays and nothing is opened', async () => {
    const doc = path.join(dir, 'notes.md');
    fs.writeFileSync(doc, '# Notes\n');
    const word = path.join(dir, 'letter.docx');
    fs.writeFileSync(word, await makeDocx(para('Dear reader')));
    const script = path.join(dir, 'dialogs.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: word }] }));
    const s = await start({ args: [doc], env: { RIZU_TEST_DIALOGS: script } });
    await s.waitFor('the file', async () => (await editorText(s)).startsWith('# Notes'));
    await s.click(await s.findElement('.cm-content'));
    await pressCtrl(s, END);
    await s.typeKeys('typed, not saved');
    await s.waitFor('the typing', async () => (await editorText(s)).endsWith('typed, not saved'));
    const typed = await editorText(s);
    const questionTitle = () => s.execute<string | null>("return document.querySelector('.modal-dialog h3')?.textContent ?? null;");

    // Opening a file over it: File, Open Markdown.
    await clickOn(s, 'the File button', BAR_BUTTON, ['File']);
    await clickOn(s, 'the Open Markdown tile', `return Array.from(document.querySelectorAll('.file-tile')).find((t) => t.textContent.includes('Open Markdown')) ?? null;`);
    await s.waitFor('the unsaved-changes question', async () => (await questionTitle()) === 'Unsaved changes');
    await pressKey(s, ESCAPE);
    await s.waitFor('the question to go', async () => !(await dialogOpen(s)));
    await expectEditorFocused(s, 'Escape in the unsaved-changes question');

    // Importing over it: Extra, Import Docx; the file is read, then replacing is asked.
    await clickOn(s, 'the Extra button', BAR_BUTTON, ['Extra']);
    await clickOn(s, 'the Import Docx tile', `return Array.from(document.querySelectorAll('[role=dialog] button')).find((b) => b.textContent.includes('Import Docx')) ?? null;`);
    await s.waitFor('the replace question', async () => (await questionTitle()) === 'Replace the document?');
    await pressKey(s, ESCAPE);
    await s.waitFor('the question to go', async () => !(await dialogOpen(s)));
    await expectEditorFocused(s, 'Escape in the replace question');

    expect(await editorText(s)).toBe(typed);
    expect(await s.title()).toBe('notes.md - RizuRazede');
    // The one native dialog asked for was the Word import's: Open Markdown stopped at the question.
    expect(fs.readFileSync(`${script}.log`, 'utf8').trim().split('\n')).toHaveLength(1);
  });
});

// A folder linked as the notes library, as the notes panel leaves it: Save As and the encrypted
// export then ask where to save first.
async function linkLibrary(s: Session, folder: string): Promise<void> {
  await reloadPage(
    s,
    `const now = new Date().toISOString();
     localStorage.setItem('rorodivoz_local_libraries', JSON.stringify([{ id: 'lib', name: 'Library', path: arguments[0], createdAt: now }]));
     localStorage.setItem('rorodivoz-metadata.json', JSON.stringify({ version: '1.0', lastUpdated: now, notes: [],
       providers: { locallibrary: { connected: true, displayName: 'Local Library', icon: 'folder' } } }));`,
    [folder],
  );
  await s.waitFor('the editor', () => s.execute<boolean>("return !!document.querySelector('.cm-content');"));
}

/** Puts the caret at the end of the document and types there. */
async function typeAtEnd(s: Session, text: string): Promise<void> {
  await s.click(await s.findElement('.cm-content'));
  await pressCtrl(s, END);
  await s.typeKeys(text);
  await s.waitFor('the typing', async () => (await editorText(s)).endsWith(text));
}

/**
 * With the dialog up, Ctrl+A and a typed name leave the document as it was; Escape closes it and
 * the editor takes the next key where its caret was. (Keys are handled in order: once that key
 * stands in the editor, those typed into the dialog have been handled too.)
 */
async function expectDialogKeepsKeys(s: Session, shown: string): Promise<void> {
  const before = await editorText(s);
  await pressCtrl(s, 'a');
  await s.typeKeys('typed-name.qvlt');
  await pressKey(s, ESCAPE);
  await s.waitFor(`the ${shown} to close`, async () => !(await dialogOpen(s)));
  await s.typeKeys('Z');
  await s.waitFor('the key after Escape in the editor', async () => (await editorText(s)).includes('Z'));
  expect(await editorText(s), `the document after keys typed into the ${shown}`).toBe(`${before}Z`);
}

describe('the dialog on screen has the keyboard', () => {
  const SAVE_LOCATION = "return !!document.querySelector('.save-location-modal');";

  it('the location dialog after the password of an encrypted export', async () => {
    const library = fs.mkdtempSync(path.join(dir, 'library-'));
    const doc = path.join(dir, 'secret.md');
    fs.writeFileSync(doc, '# Secret\n');
    const s = await start({ args: [doc] });
    await linkLibrary(s, library);
    await s.waitFor('the file', async () => (await editorText(s)).startsWith('# Secret'));
    await typeAtEnd(s, 'plans');
    await clickOn(s, 'the Exports button', BAR_BUTTON, ['Exports']);
    await clickOn(s, 'the Export Encrypted tile', `return Array.from(document.querySelectorAll('.export-tile')).find((t) => t.textContent.includes('Export Encrypted')) ?? null;`);
    await s.waitFor('the password field to have the focus', () => s.execute<boolean>("return document.activeElement?.matches('.password-modal input') ?? false;"));
    await s.typeKeys('a long password\uE007');
    await s.waitFor('the location dialog', () => s.execute<boolean>(SAVE_LOCATION));
    await expectDialogKeepsKeys(s, 'location dialog');
    expect(fs.readdirSync(library)).toEqual([]);
  });

  it('the Mermaid dialog, opened by a press that leaves the editor its caret', async () => {
    const s = await start();
    await typeAtEnd(s, '# Diagrams');
    await clickOn(s, 'the Mermaid button', BAR_BUTTON, ['Mermaid Options']);
    await s.waitFor('the Mermaid dialog', () => dialogOpen(s));
    await expectDialogKeepsKeys(s, 'Mermaid dialog');
  });

  it('the "changed on disk" question of Ctrl+S', async () => {
    const doc = path.join(dir, 'shared.md');
    fs.writeFileSync(doc, '# Shared\n');
    const s = await start({ args: [doc] });
    await s.waitFor('the file', async () => (await editorText(s)).startsWith('# Shared'));
    await typeAtEnd(s, 'mine');
    fs.writeFileSync(doc, 'theirs\n');
    await pressCtrl(s, 's');
    await s.waitFor('the question', () => s.execute<boolean>("return document.querySelector('.modal-dialog h3')?.textContent === 'File changed on disk';"));
    await expectDialogKeepsKeys(s, 'question');
    expect(fs.readFileSync(doc, 'utf8')).toBe('theirs\n');
  });
});

describe('password fields', () => {
  it('Create Master Password: Tab goes from the password to its confirmation, then to Show; Return there creates, never shows', async () => {
    const s = await start();
    await clickOn(s, 'the Git button', BAR_BUTTON, ['Git Operations']);
    await clickOn(s, 'the credentials tile', `return Array.from(document.querySelectorAll('.git-tile')).find((b) => /^Setup/.test(b.textContent.trim())) ?? null;`);
    await s.waitFor('the first field to have the focus', () => s.execute<boolean>("return document.activeElement?.matches('.master-password-modal input[placeholder^=\"Enter password\"]') ?? false;"));
    // Any moment a field of the dialog shows its text in clear is noted.
    await s.execute(
      `window.__shownInClear = false;
       new MutationObserver(() => {
         if (document.querySelector('.master-password-modal input[type=text]')) window.__shownInClear = true;
       }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['type'] });`,
    );
    await s.typeKeys('a long master password');
    await pressKey(s, TAB);
    expect(await focusIsAt(s)).toBe('input ');
    expect(await s.execute<boolean>("return document.activeElement.matches('.master-password-modal input[placeholder=\"Re-enter password\"]');")).toBe(true);
    await s.typeKeys('a long master password');
    await pressKey(s, TAB);
    expect(await focusIsAt(s)).toBe('button[title=Show password] 👁️');
    await pressKey(s, RETURN);
    // Both fields matched: the vault is made and the credentials dialog follows.
    await s.waitFor('the credentials dialog', () => s.execute<boolean>("return !!document.querySelector('.git-credentials-modal');"));
    expect(await s.execute<boolean>('return window.__shownInClear;')).toBe(false);
  });
});

describe('notices', () => {
  it('an error notice covers no button of the two bars, in a wide and in a narrow window', async () => {
    const bytes = path.join(dir, 'picture.md');
    fs.writeFileSync(bytes, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0x0d, 0xff, 0xfe]));
    const s = await start({ args: [bytes] });
    await s.waitFor('the error notice', () => s.execute<boolean>("return !!document.querySelector('.toast-error');"));
    const overlaps = () =>
      s.execute<string[]>(
        `const boxes = Array.from(document.querySelectorAll('.toast')).map((t) => t.getBoundingClientRect());
         const hit = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
         return Array.from(document.querySelectorAll('.menubar button, .menubar-bottom button'))
           .filter((b) => !b.closest('.toast-container') && boxes.some((t) => hit(t, b.getBoundingClientRect())))
           .map((b) => b.title || b.textContent.trim());`,
      );
    for (const width of [1600, 800]) {
      await s.setWindowRect({ width, height: 900 });
      await s.waitFor(`the window ${width} px wide`, async () => (await s.execute<number>('return window.innerWidth;')) <= width);
      // The notice has slid in and stands where it stays.
      await s.waitFor('the notice to settle', () => s.execute<boolean>('return document.getAnimations().every((a) => a.playState !== "running");'));
      expect(await overlaps(), `buttons under the notice at ${width} px`).toEqual([]);
    }
  });
});

describe('the table generator', () => {
  it('keeps its size and place while the pointer moves over its grid', async () => {
    const s = await start();
    await clickOn(s, 'the Extra button', BAR_BUTTON, ['Extra']);
    await clickOn(s, 'the Auto Table tile', `return Array.from(document.querySelectorAll('[role=dialog] button')).find((b) => b.textContent.includes('Auto Table')) ?? null;`);
    await s.waitFor('the grid', () => s.execute<boolean>("return !!document.querySelector('.table-grid-cell');"));
    // Entrance animations over: the dialog stands where it stays.
    await s.waitFor('the dialog to settle', () => s.execute<boolean>('return document.getAnimations().every((a) => a.playState !== "running");'));
    const frame = () =>
      s.execute<{ width: number; x: number; gridX: number; shown: string }>(
        `const d = document.querySelector('.table-generator').getBoundingClientRect();
         const g = document.querySelector('.table-grid-container').getBoundingClientRect();
         return { width: Math.round(d.width), x: Math.round(d.x), gridX: Math.round(g.x), shown: document.querySelector('.table-grid-dimensions').textContent };`,
      );
    const before = await frame();
    // The pointer comes to rest over the middle of the cell of column 5, row 3, then moves again on
    // the spot: each move is answered by the cell under it at that moment.
    const spot = await s.execute<{ x: number; y: number }>(
      `const r = document.querySelector('.table-grid-cell[data-row="3"][data-col="5"]').getBoundingClientRect();
       return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
    );
    const moveTo = (x: number, y: number) =>
      driverCall('POST', `${s.server}/session/${s.id}/actions`, {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }] }],
      });
    await moveTo(5, 5);
    await moveTo(spot.x, spot.y);
    await s.waitFor('the hovered size', async () => (await frame()).shown.includes(' x '));
    await moveTo(spot.x + 1, spot.y);
    await moveTo(spot.x, spot.y);
    await s.waitFor('the moves to be answered', async () => (await frame()).shown.includes(' x '));
    const after = await frame();
    expect(after.shown).toBe('5 x 3');
    expect({ width: after.width, x: after.x, gridX: after.gridX }).toEqual({ width: before.width, x: before.x, gridX: before.gridX });
  });
});

describe('the Gantt generator', () => {
  it('shows an empty start date as empty, and a date typed with the keyboard counts', async () => {
    const s = await start();
    await clickOn(s, 'the Extra button', BAR_BUTTON, ['Extra']);
    await clickOn(s, 'the Auto Gantt tile', `return Array.from(document.querySelectorAll('[role=dialog] button')).find((b) => b.textContent.includes('Auto Gantt')) ?? null;`);
    const DATE = `return document.querySelector('.gantt-generator [aria-label="Start date"]');`;
    await s.waitFor('the start date field', () => element(s, DATE));
    // Empty: the field draws its placeholder (a hint of the form, no date in it), not a day.
    const looks = () =>
      s.execute<{ value: string; hint: boolean; shown: string }>(
        `const f = document.querySelector('.gantt-generator [aria-label="Start date"]');
         return { value: f.value, hint: f.matches(':placeholder-shown'), shown: f.value || f.placeholder || '' };`,
      );
    const empty = await looks();
    expect(empty).toMatchObject({ value: '', hint: true });
    expect(empty.shown).not.toMatch(/\d/);

    await clickOn(s, 'the start date field', DATE);
    await s.typeKeys('2026-01-05');
    await s.waitFor('the typed date', async () => (await looks()).value === '2026-01-05');
    await clickOn(s, 'Generate', `return Array.from(document.querySelectorAll('.gantt-generator button')).find((b) => b.textContent.trim() === 'Generate') ?? null;`);
    await s.waitFor('the generator to close', async () => !(await dialogOpen(s)));
    expect(await editorText(s)).toContain('Task 1 :task1, 2026-01-05, 3d');
  });
});

// Readable dialogs: every text, link and form field of every dialog, in every built-in theme and
// with the desktop in its light and its dark look, measured from the window's own pixels (the web
// view draws choice lists and fields with faces of its own, whatever colours the page computes).

const THEMES = fs
  .readdirSync(path.resolve(__dirname, '..', 'public', 'themes'))
  .filter((f) => f.endsWith('.css'))
  .map((f) => f.slice(0, -4));

/** Measures what is drawn inside the open dialogs now; gives the pairs under 4.5:1 and how many were measured. */
async function poorlyReadable(s: Session, surface: string): Promise<{ poor: string[]; measured: number }> {
  await s.waitFor('the dialog to settle', () => s.execute<boolean>('return document.getAnimations().every((a) => a.playState !== "running");'));
  const boxes = await s.execute<ShownBox[]>(inPage(shownBoxesProbe), [{ scope: '[role=dialog]' }]);
  const scale = await s.execute<number>('return window.devicePixelRatio || 1;');
  const picture = decodePng(Buffer.from(await s.screenshot(), 'base64'));
  const poor: string[] = [];
  for (const box of boxes) {
    const worst = box.rects
      .map((r) => drawnContrast(picture, { x: r.x * scale, y: r.y * scale, width: r.width * scale, height: r.height * scale }))
      .filter((c) => c !== null)
      .reduce<DrawnContrast | null>((w, c) => (!w || c.ratio < w.ratio ? c : w), null);
    if (worst && worst.ratio < 4.5) poor.push(`${surface}: "${box.text}" ${worst.colour} on ${worst.background} = ${worst.ratio} (${box.where})`);
  }
  return { poor, measured: boxes.length };
}

async function closeByEscape(s: Session): Promise<void> {
  await pressKey(s, ESCAPE);
  await s.waitFor('the dialog to close', async () => !(await dialogOpen(s)));
}

describe('readable dialogs', () => {
  it.each(['light', 'dark'])('with the desktop %s: every text and field of every dialog reaches 4.5:1 in every built-in theme', async (look) => {
    const s = await start({ env: look === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : { GTK_THEME: 'Adwaita' } });
    const poor: string[] = [];
    const measured = new Map<string, number>();
    const measure = async (surface: string) => {
      const found = await poorlyReadable(s, surface);
      poor.push(...found.poor);
      measured.set(surface, found.measured);
    };
    for (const theme of THEMES) {
      await reloadPage(s, `localStorage.setItem('rizurazede-theme', arguments[0]); localStorage.setItem('rizurazede-theme-custom', 'false');`, [
        theme,
      ]);
      await s.waitFor(`the ${theme} sheet`, () =>
        s.execute<boolean>(`return Array.from(document.styleSheets).some((x) => (x.href || '').includes('themes/' + arguments[0] + '.css'));`, [theme]),
      );
      for (const opener of OPENERS) {
        await clickOn(s, `the ${opener} button`, BAR_BUTTON, [opener]);
        await s.waitFor(`the dialog of ${opener}`, () => dialogOpen(s));
        await measure(`${theme}, dialog of ${opener}`);
        await closeByEscape(s);
      }
      // The Gantt generator with two tasks: the second one's dependency list has a choice.
      await clickOn(s, 'the Extra button', BAR_BUTTON, ['Extra']);
      await clickOn(s, 'the Auto Gantt tile', `return Array.from(document.querySelectorAll('[role=dialog] button')).find((b) => b.textContent.includes('Auto Gantt')) ?? null;`);
      if ((await s.execute<number>("return document.querySelectorAll('.gantt-generator select').length;")) < 2) {
        await clickOn(s, 'Add Task', `return Array.from(document.querySelectorAll('.gantt-generator button')).find((b) => b.textContent.includes('Add Task')) ?? null;`);
      }
      await s.waitFor('two tasks', () => s.execute<boolean>("return document.querySelectorAll('.gantt-generator select').length >= 2;"));
      await measure(`${theme}, Gantt generator`);
      await clickOn(s, 'its Cancel', `return Array.from(document.querySelectorAll('.gantt-generator button')).find((b) => b.textContent.includes('Cancel')) ?? null;`);
      await s.waitFor('the generator to close', async () => !(await dialogOpen(s)));
      // The git credentials dialog, behind a master password made on the way.
      await clickOn(s, 'the Git button', BAR_BUTTON, ['Git Operations']);
      await clickOn(s, 'the credentials tile', `return Array.from(document.querySelectorAll('.git-tile')).find((b) => /^(Setup|Authenticate)/.test(b.textContent.trim())) ?? null;`);
      const next = () =>
        s.execute<string | false>(
          "return document.querySelector('.master-password-modal') ? 'password' : document.querySelector('.git-credentials-modal') ? 'credentials' : false;",
        );
      if ((await s.waitFor('the master password or the credentials dialog', next)) === 'password') {
        // Made in the first theme's round; asked for once (to unlock) after each reload.
        for (const field of ['Enter password', 'Re-enter password']) {
          const id = await element(s, `return document.querySelector('.master-password-modal input[placeholder^="' + arguments[0] + '"]');`, [field]);
          if (!id) continue;
          await s.click(id);
          await s.typeKeys('a long master password');
        }
        await clickOn(s, 'Create Password or Unlock', `return document.querySelector('.master-password-modal button.primary');`);
      }
      await s.waitFor('the access-token help links', () => s.execute<boolean>("return !!document.querySelector('.git-credentials-modal a[href]');"));
      await measure(`${theme}, git credentials`);
      await closeByEscape(s);
    }
    for (const [surface, n] of measured) expect(n, `things measured in ${surface}`).toBeGreaterThan(0);
    expect(poor).toEqual([]);
  });
});
