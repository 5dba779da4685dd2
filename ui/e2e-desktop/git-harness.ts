// What the desktop git tests share: the page's notices and the status bar beside KevoGit, the git
// dialog's tiles, the credential store a changing tile asks for first, a library added in the
// notes panel, and the native trust question met with real X input (the keys and clicks of the X
// server's test extension, sent by xdotool) in the real window.
//
// Under the automation hook each trust question reports on standard error what its labels show
// (and their markup) and where its buttons stand (and what they say), and when its buttons take
// input; the driver's log holds those lines.
import { execFileSync } from 'node:child_process';
import { editorText, press, type DesktopApp } from './desktop';
import { driverCall, pressCtrl, type Session } from './driver';

export const toasts = (s: Session) =>
  s.execute<string[]>("return Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent.trim());");
export const waitToast = (s: Session, text: string) =>
  s.waitFor(`the toast "${text}"`, async () => (await toasts(s)).find((t) => t.includes(text)));
/** What the status bar beside KevoGit says. */
export const indicator = (s: Session) =>
  s.execute<string>("return document.querySelector('.git-status-indicator')?.textContent.trim() ?? '';");

export async function gitTile(s: Session, title: string) {
  await press(s, 'button[title="Git Operations"]', 'KevoGit');
  await press(s, '.git-modal .git-tile', title);
}

export async function typeInto(s: Session, css: string, text: string) {
  const id = await s.waitFor(`the field ${css}`, () => s.findElement(css).catch(() => null));
  await driverCall('POST', `${s.server}/session/${s.id}/element/${id}/value`, { text });
}

/** The credential store a changing tile asks for first: a new master password, then a login. */
export async function createCredentials(s: Session) {
  await typeInto(s, '.master-password-modal input[placeholder^="Enter password"]', 'master-password');
  await typeInto(s, '.master-password-modal input[placeholder="Re-enter password"]', 'master-password');
  await press(s, '.master-password-modal button.primary', 'Create Password');
  await typeInto(s, '.git-credentials-modal input[placeholder="your-git-username"]', 'ann');
  await typeInto(s, '.git-credentials-modal input[placeholder="your-access-token"]', 'token');
  await press(s, '.git-credentials-modal button.primary', 'Save Credentials');
  await waitToast(s, 'Credentials saved securely!');
}

/**
 * Types "More" at the end of the document, then Save & Stage (setting up the credential store it
 * asks for first; `staged`: the name its notice gives) and Commit with `message`.
 */
async function editStageAndCommit(s: Session, staged: string, message: string) {
  await s.click(await s.findElement('.cm-content'));
  await s.waitFor('the caret in the editor', () => s.execute<boolean>("return !!document.activeElement?.closest('.cm-content');"));
  await pressCtrl(s, '\uE010'); // Ctrl+End: type at the end
  await s.typeKeys('More');
  await s.waitFor('the edit', async () => (await editorText(s)).includes('More'));
  await gitTile(s, 'Save & Stage');
  await createCredentials(s);
  await gitTile(s, 'Save & Stage');
  await waitToast(s, `Saved and staged: ${staged}`);
  await gitTile(s, 'Commit');
  await typeInto(s, '.commit-modal input', message);
  await press(s, '.commit-modal button.primary', 'Commit');
}

/** editStageAndCommit in a repository without a remote: the commit is all there is. */
export async function editAndCommit(s: Session, staged: string, message: string) {
  await editStageAndCommit(s, staged, message);
  await waitToast(s, 'Successfully committed changes!');
}

/** editStageAndCommit in a repository with an origin; what the push after the commit said. */
export async function editCommitAndPush(s: Session, staged: string, message: string): Promise<string> {
  await editStageAndCommit(s, staged, message);
  return (await s.waitFor('the commit and push', async () => (await toasts(s)).find((t) => /pushed|Failed|rejected/.test(t))))!;
}

/** Pull from the git dialog; the notice it gave. */
export async function pullFromDialog(s: Session): Promise<string> {
  await s.execute("document.querySelectorAll('.toast').forEach((t) => { t.dataset.seen = '1'; });");
  await gitTile(s, 'Pull');
  return (await s.waitFor('the pull', () =>
    s.execute<string | null>(
      "return [...document.querySelectorAll('.toast:not([data-seen])')].map((t) => t.textContent.trim()).find((t) => /pull/i.test(t)) ?? null;",
    ),
  ))!;
}

/** The user trusts the repository `repo` of the opened document with a click on "Not trusted"; its status shows then. */
export async function trustOpened(s: Session, repo: string) {
  await press(s, '.git-status-trust', 'Not trusted');
  await waitToast(s, `Repository trusted: ${repo}`);
  await s.waitFor('the status', async () => /^main\b/.test(await indicator(s)));
}

/** A local library added in the notes panel (its folder: the next dialog answer). */
export async function addLibrary(s: Session) {
  await press(s, 'button[title="RoroDivoz"]', 'RoroDivoz');
  // Pressed once the panel has slid in: a press during the slide misses.
  await s.waitFor('the notes panel in place', () =>
    s.execute<boolean>(
      "const p = document.querySelector('.rorodivoz-sidebar'); return !!p && p.textContent.includes('No Local Library Configured') && p.getAnimations().length === 0;",
    ),
  );
  await press(s, '.rorodivoz-button', 'Add');
  await press(s, '.locallib-btn-primary', 'Select');
}

export const xdotool = (...args: string[]) => execFileSync('xdotool', args, { encoding: 'utf8' });
/** A real click at a place of the screen. */
export const clickAt = ({ x, y }: { x: number; y: number }) =>
  xdotool('mousemove', '--sync', String(Math.round(x)), String(Math.round(y)), 'click', '1');

/** A real click on the middle of the page's element matching `css` whose text holds `text`. */
export async function clickInPage(s: Session, css: string, text: string) {
  const box = await s.waitFor(`"${text}" in ${css}`, () =>
    s.execute<{ x: number; y: number } | null>(
      `const e = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
       if (!e) return null;
       const r = e.getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
      [css, text],
    ),
  );
  // The page fills the window, whose top left corner the driver gives in screen coordinates.
  const window = await s.windowRect();
  clickAt({ x: window.x + box!.x, y: window.y + box!.y });
}

export interface ShownQuestion {
  text: string;
  markup: string;
  buttons: Record<'yes' | 'no', { x: number; y: number; label: string }>;
}

const SHOWN = '[dialog] question shown: ';
const READY = '[dialog] question ready';

/** The trust questions `app` has shown, and waits for the n-th to show and to take input. */
export function trustQuestions(app: () => DesktopApp) {
  const lines = () => app().driver.log().split('\n');
  const shown = (): ShownQuestion[] => lines().filter((l) => l.startsWith(SHOWN)).map((l) => JSON.parse(l.slice(SHOWN.length)));
  const ready = () => lines().filter((l) => l.startsWith(READY)).length;
  return {
    shown,
    ready,
    waitShown: (n: number) => app().session.waitFor(`question ${n} on screen`, async () => shown()[n - 1]),
    waitReady: (n: number) => app().session.waitFor(`question ${n} taking input`, async () => ready() >= n),
  };
}

export interface CloneAnswer {
  ok: boolean;
  value?: { code: number };
  error?: string;
}

/**
 * A clone the page starts through the bridge, as a page script would (in `cwd` when given),
 * without waiting for its answer: `cloneAnswer` reads it, null until it comes.
 */
export const pageClone = (s: Session, address: string, target: string, cwd?: string) =>
  s.execute(
    `window.__clone = null;
     window.__RIZU_INTERNALS__.invoke('plugin:shell|execute', { program: 'git', args: ['clone', '--progress', '--', arguments[0], arguments[1]], options: arguments[2] ? { cwd: arguments[2] } : {} })
       .then((value) => { window.__clone = { ok: true, value }; }, (error) => { window.__clone = { ok: false, error: String(error) }; });`,
    [address, target, cwd ?? null],
  );
export const cloneAnswer = (s: Session) => s.execute<CloneAnswer | null>('return window.__clone;');
