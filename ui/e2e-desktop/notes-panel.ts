// The notes panel in the real window, driven as a user drives it: trusted clicks on its buttons,
// a library folder linked through New Library and its folder picker (answered by a script), and
// every notice the window shows recorded past its own closing.
import fs from 'node:fs';
import path from 'node:path';
import { build } from 'esbuild';
import { launchDesktop, waitForPage, type DesktopApp, type LaunchOptions } from './desktop';
import type { Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

/**
 * The program with `library` linked as a user links it: the notes panel's New Library, its folder
 * picker and Select. The dialog script (in `dir`) answers the picker with `library`, then
 * `answers`; its log is the script's path with ".log".
 */
export async function startWithLibrary(
  dir: string,
  library: string,
  options: Pick<LaunchOptions, 'args' | 'isolated'> & { answers?: Array<{ kind: string; result: unknown }> } = {},
): Promise<{ app: DesktopApp; session: Session; script: string }> {
  const script = path.join(dir, `dialogs-${path.basename(library)}.json`);
  fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: library }, ...(options.answers ?? [])] }));
  const app = await launchDesktop({ args: options.args, isolated: options.isolated, env: { RIZU_TEST_DIALOGS: script } });
  const s = app.session;
  try {
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);
    await s.waitFor('the editor', () => s.execute<boolean>("return !!document.querySelector('.cm-content');"));
    await s.execute(
      `window.__notices = [];
       new MutationObserver(() => {
         for (const m of document.querySelectorAll('.toast-message')) {
           if (!m.__seen) { m.__seen = true; window.__notices.push(m.textContent.trim()); }
         }
       }).observe(document.body, { childList: true, subtree: true });`,
    );
    await openPanel(s);
    const select = "return document.querySelector('.locallib-btn-primary');";
    await clickOn(s, 'the New Library button', panelButton('New Library'), `return !!(() => { ${select} })();`);
    await clickOn(s, 'the Select button', select);
    await noticed(s, 'Configured');
  } catch (error) {
    await app.stop();
    throw error;
  }
  return { app, session: s, script };
}

// Open, and done sliding in: the slide is an animation of its transform, which leaves its `left` at 0
// all along, while a click aimed at one of its buttons during it lands beside the button.
const PANEL_OPEN =
  "const p = document.querySelector('.rorodivoz-sidebar-open'); return !!p && getComputedStyle(p).left === '0px' && p.getBoundingClientRect().left === 0 && p.getAnimations().every((a) => a.playState === 'finished');";

/** Opens the notes panel with the RoroDivoz button, unless it stands open (a click elsewhere closes it). */
export async function openPanel(s: Session): Promise<void> {
  if (await s.execute<boolean>(PANEL_OPEN)) return;
  await clickOn(s, 'the RoroDivoz button', barButton('RoroDivoz'), "return !!document.querySelector('.rorodivoz-sidebar-open');");
  await s.waitFor('the notes panel to stand open', () => s.execute<boolean>(PANEL_OPEN));
}

/**
 * A trusted click on the element the script returns, once there is one that takes it; with
 * `until`, clicked again until that holds (a press the page was not ready for yet changes nothing).
 */
export async function clickOn(s: Session, what: string, script: string, until?: string): Promise<void> {
  // Each miss throws what it met, so that a wait that runs out tells which step never came.
  await s.waitFor(what, async () => {
    if (until && (await s.execute<boolean>(until))) return true;
    const found = await s.execute<Record<string, string> | null>(script);
    if (!found) throw new Error('no such element, or not enabled');
    // A panel still sliding in, or a dialog still closing over it, is not clicked yet.
    await s.click(Object.values(found)[0]);
    if (until) throw new Error('clicked, and what follows the click has not come yet');
    return true;
  });
}

/** An enabled button of the open notes panel, by its text. */
export const panelButton = (text: string) =>
  `return Array.from(document.querySelectorAll('.rorodivoz-sidebar-open button')).find((b) => b.textContent.trim() === '${text}' && !b.disabled) ?? null;`;

/** A button of the two bars, by its tool tip or its text. */
export const barButton = (text: string) =>
  `return Array.from(document.querySelectorAll('.menubar button, .menubar-bottom button')).find((b) => b.textContent.trim() === '${text}' || b.title === '${text}') ?? null;`;

/** A note's row in the open panel, by its title. */
export const noteRow = (title: string) =>
  `return Array.from(document.querySelectorAll('.rorodivoz-sidebar-open .rorodivoz-note')).find((r) => r.querySelector('.rorodivoz-note-title').textContent === '${title}') ?? null;`;

/**
 * Opens the panel and clicks the note's row until the note begins to open (its "Opening" or
 * "Opened" notice comes): a click while the list is drawn again after a load may meet no row, and
 * then nothing comes of it.
 */
export async function clickNote(s: Session, title: string): Promise<void> {
  await openPanel(s);
  const before = (await s.execute<string[]>('return window.__notices;')).length;
  const opening = `return window.__notices.slice(${before}).some((n) => n === 'Opening "${title}"...' || n === 'Opened "${title}"');`;
  await clickOn(s, `the note "${title}"`, noteRow(title), opening);
}

/**
 * The question a note's Delete button asks is up. A click on the button while the list is drawn
 * again can meet nothing, so the button is clicked until it is.
 */
export const ASKED = "return !!document.querySelector('.confirm-dialog-confirm');";

/** Each note row of the panel as it reads: its folder (when it shows one) and its title. */
export const noteRows = (s: Session) =>
  s.execute<string[]>(`return Array.from(document.querySelectorAll('.rorodivoz-note')).map((r) =>
    [r.querySelector('.rorodivoz-note-folder')?.textContent, r.querySelector('.rorodivoz-note-title').textContent].filter(Boolean).join(' '));`);

/** Waits for the notice `text` among those the window has shown. */
export async function noticed(s: Session, text: string): Promise<void> {
  let shown: string[] = [];
  await s
    .waitFor(`the notice "${text}"`, async () => (shown = await s.execute<string[]>('return window.__notices;')).includes(text))
    .catch(() => {
      throw new Error(`no notice "${text}" among: ${shown.join(' | ')}`);
    });
}

/**
 * The notes library for a page script (notes-harness.ts, bundled): run it in the page and
 * `window.notesDesktop` makes cloud managers over the shell's real file service.
 */
export async function notesHarness(): Promise<string> {
  const out = await build({
    entryPoints: [path.resolve(__dirname, 'notes-harness.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    jsx: 'automatic',
    loader: { '.css': 'empty' },
    // Modules reached only through lazy imports are bundled too; Vite's glob import has no tables here.
    define: { 'import.meta.env': '{}', 'import.meta.glob': 'globalThis.__noTables', 'process.env.NODE_ENV': '"production"' },
    banner: { js: 'globalThis.__noTables = () => ({});' },
    logLevel: 'silent',
  });
  return out.outputFiles[0].text;
}
