// Starts the real program under WebKitWebDriver for the desktop tests: a driver on 127.0.0.1,
// a session whose browser is build/rizurazede with the automation hook, and a private data home.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { alive, DriverServer, pressCtrl, processStat, Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

export const PROGRAM = path.resolve(
  process.env.RIZU_PROGRAM ?? path.join(__dirname, '..', '..', process.env.BUILD ?? 'build', 'rizurazede'),
);

export interface DesktopApp {
  driver: DriverServer;
  session: Session;
  /** Temporary folder holding the data home, the cache and any files a test writes. */
  home: string;
  stop(): Promise<void>;
}

export interface LaunchOptions {
  /** Command-line arguments after the program path ("--automation" is added first). */
  args?: string[];
  /** Extra environment of the program. */
  env?: Record<string, string>;
  /** The folder the program is started in, as a terminal's current folder (default: this process's). */
  cwd?: string;
  /** Runs once the driver is up in `cwd`, before it starts the program (a test removes `cwd` there). */
  beforeProgram?: () => void;
  /** Another build of the program than PROGRAM (a bench's baseline). */
  program?: string;
  /**
   * Started where only loopback exists: the driver and the program in a fresh network namespace
   * (`unshare --net`), as on a machine with no network. Check isolationUnavailable first.
   */
  isolated?: boolean;
}

/** How a started program ended, as its record says (see exit-record.mjs). */
interface Ending {
  code?: number | null;
  signal?: string | null;
  error?: string;
}

/** A program started by launchDesktop, whose ending is still to be looked at. */
interface Watched {
  record: string;
  ending?: Ending;
}

const watched: Watched[] = [];

/** Signals that a test or the harness sends to end the program; the program dying of any other is a crash. */
const SENT_SIGNALS = new Set(['SIGKILL', 'SIGTERM', 'SIGINT', 'SIGHUP']);

const RECORDER = path.join(__dirname, 'exit-record.mjs');

/** The ending written down for `w`, once the program has ended; the record is removed once read. */
function endingOf(w: Watched): Ending | undefined {
  if (w.ending) return w.ending;
  try {
    w.ending = JSON.parse(fs.readFileSync(w.record, 'utf8')) as Ending;
  } catch {
    return undefined;
  }
  fs.rmSync(path.dirname(w.record), { recursive: true, force: true });
  return w.ending;
}

/** Whether the program `w` watches has ended already (gone, or a zombie not yet reaped). */
function programEnded(w: Watched): boolean {
  let pid: string;
  try {
    pid = fs.readFileSync(path.join(path.dirname(w.record), 'pid'), 'utf8');
  } catch {
    return false;
  }
  return /^\d+$/.test(pid) && !alive(pid); // a number still being written is not yet known
}

/**
 * Waits for the record of a program that has ended already. A crash ends the driver's connection,
 * and with it the test's step, before the recorder has written down how the program ended; and
 * stopping the driver ends the recorder too, so its record would be lost with the crash.
 */
async function recordedIfEnded(w: Watched): Promise<void> {
  const end = Date.now() + HANG_LIMIT_MS;
  while (!endingOf(w) && programEnded(w) && Date.now() < end) await new Promise((r) => setTimeout(r, 25));
}

/** Stops watching a program the driver has been stopped for; an ending written before stays for takeCrashes. */
function forget(w: Watched): void {
  if (endingOf(w)) return;
  const at = watched.indexOf(w);
  if (at >= 0) watched.splice(at, 1);
  fs.rmSync(path.dirname(w.record), { recursive: true, force: true });
}

/**
 * The crashes of programs started by launchDesktop since the last look: each program that ended
 * by a signal of its own (a segmentation fault, an abort), said once. The desktop tests' setup
 * (crash-watch.ts) fails the test during which one happened.
 */
export function takeCrashes(): string[] {
  const crashes: string[] = [];
  for (let i = watched.length - 1; i >= 0; i--) {
    const ending = endingOf(watched[i]);
    if (!ending) continue;
    watched.splice(i, 1);
    if (ending.signal && !SENT_SIGNALS.has(ending.signal)) crashes.push(`the program died of ${ending.signal}`);
    if (ending.error) crashes.push(`the program could not start: ${ending.error}`);
  }
  return crashes;
}

// WebKitWebDriver picks a free port for the program's inspector and lets go of it before the
// program binds it; another program started in that instant (side-by-side test files) can take it
// first. The program then says so and the driver talks to the other one's inspector, or to none.
const INSPECTOR_TAKEN = /Failed to start remote inspector server on [^:]+:\d+: .*Address already in use/;
// The other side of that: this program's inspector was reached by the other driver first, so it
// turns down this driver's session, and the driver waits on it for good.
const SESSION_TAKEN = /already has an active automation session/;
/** Whether the driver's output tells either side of that. */
const inspectorShared = (driver: DriverServer) => INSPECTOR_TAKEN.test(driver.log()) || SESSION_TAKEN.test(driver.log());

/** Rejects once the driver's output tells that its program's inspector is shared with another driver. */
function sharedInspector(driver: DriverServer, created: Promise<unknown>): Promise<never> {
  return new Promise((_, reject) => {
    let done = false;
    void created.finally(() => (done = true)).catch(() => {});
    const look = () => {
      if (done) return;
      if (inspectorShared(driver)) reject(new Error('the inspector is shared with another program'));
      else setTimeout(look, 100);
    };
    look();
  });
}

export async function launchDesktop(options: LaunchOptions = {}): Promise<DesktopApp> {
  for (let attempt = 1; ; attempt++) {
    const started = await launchOnce(options);
    if (!(started instanceof Error)) return started;
    if (attempt === 3) throw started;
  }
}

// The program in a session of its own, or the error where the inspector's port was taken.
async function launchOnce(options: LaunchOptions): Promise<DesktopApp | Error> {
  const program = options.program ?? PROGRAM;
  if (!fs.existsSync(program)) throw new Error(`${program} is missing: build it first (make native)`);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-desktop-'));
  // The driver starts the program through the recorder, which writes down how it ended.
  const watch: Watched = { record: path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-exit-')), 'ending.json') };
  watched.push(watch);
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    ...options.env,
  };
  const driver = await DriverServer.start({ env, isolated: options.isolated, cwd: options.cwd });
  let session: Session;
  try {
    options.beforeProgram?.();
    const created = Session.create(driver.url, {
      'webkitgtk:browserOptions': {
        binary: process.execPath,
        args: [RECORDER, watch.record, program, '--automation', ...(options.args ?? [])],
      },
    });
    session = await Promise.race([created, sharedInspector(driver, created)]);
  } catch (e) {
    await driver.stop();
    forget(watch);
    fs.rmSync(home, { recursive: true, force: true });
    const error = new Error(`no session: ${String(e)}\n${driver.log()}`);
    if (inspectorShared(driver)) return error;
    throw error;
  }
  if (INSPECTOR_TAKEN.test(driver.log())) {
    // Not this program's session: the driver goes, and the program it started with it; the
    // session is not ended, since ending it would close the program whose inspector it reached.
    await driver.stop();
    forget(watch);
    fs.rmSync(home, { recursive: true, force: true });
    return new Error(`the inspector's port was taken:\n${driver.log()}`);
  }
  const app: DesktopApp = {
    driver,
    session,
    home,
    async stop() {
      await recordedIfEnded(watch);
      try {
        await session.delete();
      } catch {
        /* the program may already be gone */
      }
      await driver.stop();
      fs.rmSync(home, { recursive: true, force: true });
      forget(watch);
    },
  };
  return app;
}

/** The environment of a user whose home is `home`, with ~/bin first on PATH and the XDG folders in the home. */
export const homeEnv = (home: string): Record<string, string> => ({
  HOME: home,
  PATH: `${path.join(home, 'bin')}:${process.env.PATH}`,
  XDG_CONFIG_HOME: path.join(home, '.config'),
  XDG_DATA_HOME: path.join(home, '.local', 'share'),
  XDG_CACHE_HOME: path.join(home, '.cache'),
});

/**
 * The program started with no document, as a user starts it, its native dialogs answered in turn
 * by the stand-in (a script written into `dir`); ready once the page has loaded.
 */
export async function launchWithDialogs(dir: string, answers: Array<{ kind: string; result: unknown }>): Promise<DesktopApp> {
  const script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(script, JSON.stringify({ answers }));
  const app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  return app;
}

/** Waits until the embedded page has loaded and the bridge is there. */
export async function waitForPage(session: Session): Promise<void> {
  await session.waitFor('the embedded page', () =>
    session.execute<boolean>(
      "return document.readyState === 'complete' && typeof window.__RIZU_INTERNALS__ === 'object';",
    ),
  );
}

/**
 * Runs `script` in the page (it stores what the next page reads), then loads the page again, and
 * resolves once the new page is ready. The old page stays ready for a while after reload() is
 * called, so it is marked first and the wait is for a page without the mark.
 */
export async function reloadPage(session: Session, script = '', args: unknown[] = []): Promise<void> {
  await session.execute(`window.__rizuLeftPage = true; ${script}; location.reload();`, args);
  await session.waitFor('the page loaded again', () =>
    session.execute<boolean>(
      "return window.__rizuLeftPage !== true && document.readyState === 'complete' && typeof window.__RIZU_INTERNALS__ === 'object';",
    ),
  );
}

/** Calls a shell command from the page; gives {ok, value} or {ok: false, error}. */
export function invokeFromPage(
  session: Session,
  cmd: string,
  args: unknown = {},
): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__RIZU_INTERNALS__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    [cmd, args],
  );
}

export type PageCall = [string, Record<string, unknown>];
export type PageOutcome<T> = { ok: true; value: T } | { ok: false; error: string };

/** The answer to a file call no flow of the interface makes (rename, copy_file, truncate): refused, whatever it names. */
export const unsupported = (cmd: string): { ok: false; error: string } => ({
  ok: false,
  error: `fs ${cmd} is not supported; read or write whole files instead`,
});

/** Runs the calls one after another in one script of the page, as a page script would; what each answered. */
export function invokeAllFromPage<T>(session: Session, calls: PageCall[]): Promise<PageOutcome<T>[]> {
  return session.executeAsync<PageOutcome<T>[]>(
    `const done = arguments[arguments.length - 1];
     (async (calls) => {
       const out = [];
       for (const [cmd, args] of calls) {
         try { out.push({ ok: true, value: await window.__RIZU_INTERNALS__.invoke(cmd, args) }); }
         catch (error) { out.push({ ok: false, error: String(error) }); }
       }
       return out;
     })(arguments[0]).then(done);`,
    [calls],
  );
}

/** The editor's text as the page shows it. */
export const editorText = (session: Session) =>
  session.execute<string>(`return document.getElementById('editor-textarea')?.textContent ?? '';`);

/** The editor's text line by line, as the page shows it (a short text: every line is drawn). */
export const editorLines = (session: Session) =>
  session.execute<string>(`return Array.from(document.querySelectorAll('#editor-textarea .cm-line'), (l) => l.textContent).join('\\n');`);

/** The element matching `css` whose text holds `text`, as a WebDriver element id, once there is one. */
export const elementWithText = (s: Session, css: string, text: string) =>
  s.waitFor(`"${text}" in ${css}`, async () => {
    const found = await s.execute<Record<string, string> | null>(
      `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])) ?? null;`,
      [css, text],
    );
    return found ? Object.values(found)[0] : null;
  });
/** Clicks, through the driver, the element matching `css` whose text holds `text`. */
export const press = async (s: Session, css: string, text: string) => s.click((await elementWithText(s, css, text))!);

/** Opens the Extra dialog from the toolbar (it opens on the press of its button) and runs one of its tiles. */
export async function runExtraTile(session: Session, title: string): Promise<void> {
  await session.execute(
    `const b = Array.from(document.querySelectorAll('.menubar-bottom button')).find((b) => b.textContent.includes('Extra'));
     for (const type of ['mousedown', 'mouseup', 'click']) b.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));`,
  );
  await session.waitFor('the Extra dialog', () => session.execute<boolean>(`return !!document.querySelector('.auto-modal');`));
  await session.execute(`Array.from(document.querySelectorAll('.auto-modal button')).find((b) => b.textContent.includes(arguments[0])).click();`, [title]);
}

const readProc = (pid: string, file: string) => {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
};

const processes = () => fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p));

/** The program of `app` (started with its data home): its process ids. */
const programsOf = (app: DesktopApp, pids = processes()) =>
  pids.filter((p) => readProc(p, 'cmdline').split('\0')[0] === PROGRAM && readProc(p, 'environ').includes(app.home));

/** The process of the program `app` runs, if it is running. */
export const programPidOf = (app: DesktopApp): string | undefined => programsOf(app)[0];

/** The program of `app` as the system sees it: its arguments (program path first) and its working folder. */
export function programOf(app: DesktopApp): { argv: string[]; cwd: string } | undefined {
  const pid = programPidOf(app);
  if (!pid) return undefined;
  let cwd = '';
  try {
    cwd = fs.readlinkSync(`/proc/${pid}/cwd`);
  } catch {
    /* gone meanwhile */
  }
  return { argv: readProc(pid, 'cmdline').split('\0').slice(0, -1), cwd };
}

/** The web process of `app` (a child of the program started with its data home), if any. */
export function webProcessOf(app: DesktopApp): string | undefined {
  const pids = processes();
  const ours = programsOf(app, pids);
  return pids.find((p) => readProc(p, 'comm').startsWith('WebKitWebProces') && ours.includes(processStat(p)?.[1] ?? ''));
}

/** The most memory the process has held since it started, in MB. */
export const peakMb = (pid: string) => Number(/VmHWM:\s+(\d+) kB/.exec(readProc(pid, 'status'))?.[1] ?? 0) / 1024;

/** A key every half second, as a user typing slowly. */
const KEY_EVERY_MS = 500;

/**
 * Types "Z" with trusted input at the start of the editor's first line, a key every half second,
 * until `done` holds; gives how many keys were typed and the longest a key took from being sent to
 * standing in the editor (a page whose thread is held keeps its keys waiting).
 */
export async function typeWhile(session: Session, done: () => Promise<boolean>): Promise<{ keys: number; longestMs: number }> {
  const HOME = '\uE011';
  const typed = () =>
    session.execute<number>(`return /^Z*/.exec(document.querySelector('#editor-textarea .cm-line')?.textContent ?? '')[0].length;`);
  // The click that puts the caret there is input too: it counts with the first key.
  let sent = Date.now();
  await session.click(await session.findElement('#editor-textarea .cm-line'));
  await pressCtrl(session, HOME);
  let keys = await typed();
  let longestMs = 0;
  const end = Date.now() + 4 * HANG_LIMIT_MS;
  for (let count = 1; ; count++) {
    if (count > 1) sent = Date.now();
    await session.typeKeys('Z');
    keys++;
    await session.waitFor('the key in the editor', async () => (await typed()) >= keys, HANG_LIMIT_MS, 20);
    longestMs = Math.max(longestMs, Date.now() - sent);
    if (await done()) return { keys: count, longestMs };
    if (Date.now() > end) throw new Error(`still waiting after ${count} keys`);
    await new Promise((r) => setTimeout(r, Math.max(0, sent + KEY_EVERY_MS - Date.now())));
  }
}
