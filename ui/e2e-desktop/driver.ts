// A small W3C WebDriver client over plain HTTP for WebKitWebDriver. Every call has its own
// timeout (AbortSignal.timeout), so a misconfigured session fails instead of hanging.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

export const DEFAULT_CALL_TIMEOUT_MS = HANG_LIMIT_MS;

/** An error answered by the driver ({"value": {"error", "message"}}) or a transport failure. */
export class WebDriverError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(`${code}: ${message}`);
    this.name = 'WebDriverError';
  }
}

/** One HTTP call to the driver; resolves with the answer's "value". */
export async function driverCall<T = unknown>(
  method: 'GET' | 'POST' | 'DELETE',
  url: string,
  body?: unknown,
  timeoutMs = DEFAULT_CALL_TIMEOUT_MS,
): Promise<T> {
  let res: Response;
  try {
    res = await fetch(url, {
      method,
      headers: body === undefined ? undefined : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch (e) {
    const reason = e instanceof Error ? `${e.name}: ${e.message}` : String(e);
    throw new WebDriverError(0, 'transport', `${method} ${url} failed after at most ${timeoutMs} ms (${reason})`);
  }
  const text = await res.text();
  let parsed: { value?: unknown } = {};
  try {
    parsed = text ? (JSON.parse(text) as { value?: unknown }) : {};
  } catch {
    throw new WebDriverError(res.status, 'invalid json', `${method} ${url}: ${text.slice(0, 200)}`);
  }
  // Errors come with an HTTP error status; a script may well return an object with "error".
  const value = parsed.value as { error?: string; message?: string } | undefined;
  if (!res.ok) {
    throw new WebDriverError(res.status, value?.error ?? `http ${res.status}`, value?.message ?? text.slice(0, 200));
  }
  return parsed.value as T;
}

/** A free TCP port on 127.0.0.1. */
export async function freePort(): Promise<number> {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

export interface DriverServerOptions {
  /** Driver program; default "WebKitWebDriver" from PATH. */
  program?: string;
  /** Environment of the driver, which the programs it launches inherit. */
  env?: NodeJS.ProcessEnv;
  /** Working folder of the driver, which the programs it launches start in (default: this process's). */
  cwd?: string;
  startTimeoutMs?: number;
  /**
   * The driver, and so the program it starts, runs in a fresh network namespace where only
   * loopback exists (see isolationUnavailable); it is reached through a Unix socket.
   */
  isolated?: boolean;
}

/**
 * Why no network namespace can be made here (no `unshare`, or not allowed to), or null when one
 * can: an isolated driver is started as `unshare --net -- node netns-driver.mjs ...`.
 */
export function isolationUnavailable(): string | null {
  const tried = spawnSync('unshare', ['--net', '--', 'ip', 'link', 'set', 'lo', 'up'], { encoding: 'utf8' });
  if (tried.error) return `unshare cannot run: ${tried.error.message}`;
  if (tried.status !== 0) return `no network namespace can be made: ${(tried.stderr || '').trim() || `exit ${tried.status}`}`;
  return null;
}

/**
 * Starts the driver inside a fresh network namespace; gives the process and a loopback port here
 * whose connections are handed through a Unix socket to the driver's port in there.
 */
async function startIsolated(port: number, options: DriverServerOptions): Promise<{ child: ChildProcess; port: number; end: () => void }> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-netns-'));
  const socket = path.join(dir, 'driver.sock');
  const entry = path.join(__dirname, 'netns-driver.mjs');
  const child = spawn('unshare', ['--net', '--', process.execPath, entry, socket, String(port), options.program ?? 'WebKitWebDriver'], {
    env: options.env ?? process.env,
    cwd: options.cwd,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const relay = net.createServer((here) => {
    const there = net.connect(socket);
    here.pipe(there);
    there.pipe(here);
    here.on('error', () => there.destroy());
    there.on('error', () => here.destroy());
  });
  relay.listen(0, '127.0.0.1');
  await once(relay, 'listening');
  const address = relay.address();
  return {
    child,
    port: typeof address === 'object' && address ? address.port : 0,
    end: () => {
      relay.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** A WebKitWebDriver process listening on 127.0.0.1. */
export class DriverServer {
  private constructor(
    readonly url: string,
    private readonly child: ChildProcess,
    private readonly output: string[],
    private readonly end: () => void = () => {},
  ) {}

  static async start(options: DriverServerOptions = {}): Promise<DriverServer> {
    const port = await freePort();
    const isolated = options.isolated ? await startIsolated(port, options) : null;
    const child =
      isolated?.child ??
      spawn(options.program ?? 'WebKitWebDriver', [`--port=${port}`, '--host=local'], {
        env: options.env ?? process.env,
        cwd: options.cwd,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
    const output: string[] = [];
    child.stdout?.on('data', (d: Buffer) => output.push(d.toString()));
    child.stderr?.on('data', (d: Buffer) => output.push(d.toString()));
    const server = new DriverServer(`http://127.0.0.1:${isolated?.port ?? port}`, child, output, isolated?.end);
    const end = Date.now() + (options.startTimeoutMs ?? HANG_LIMIT_MS);
    for (;;) {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended at start: ${output.join('')}`);
      try {
        const status = await driverCall<{ ready?: boolean }>('GET', `${server.url}/status`, undefined, 1_000);
        if (status.ready !== false) return server;
      } catch {
        /* not listening yet */
      }
      if (Date.now() > end) {
        await server.stop();
        throw new Error(`WebKitWebDriver did not answer on ${server.url}: ${output.join('')}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  /** What the driver printed so far (useful in failure messages). */
  log(): string {
    return this.output.join('');
  }

  /**
   * Ends the driver and whatever it started that is still running: a window that holds its close
   * back (unsaved text) outlives its session, and would keep the driver's output pipes, and so the
   * caller, open.
   */
  async stop(): Promise<void> {
    this.end();
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const started = this.child.pid === undefined ? [] : descendants(this.child.pid);
    this.child.kill('SIGTERM');
    const exited = once(this.child, 'exit');
    const late = new Promise((r) => setTimeout(r, 3_000));
    if ((await Promise.race([exited.then(() => 'exit'), late])) !== 'exit') this.child.kill('SIGKILL');
    for (const { pid, start } of started) {
      // Only the same process: its number may have been given to another one since.
      if (processStat(pid)?.[STARTED] !== start) continue;
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* ended meanwhile */
      }
    }
  }
}

/** Where the start time (clock ticks since boot) stands among processStat's fields. */
const STARTED = 19;

/** The fields of /proc/<pid>/stat after the command name (state first), or undefined when it is gone. */
export function processStat(pid: number | string): string[] | undefined {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return undefined;
  }
}

/** Whether the process runs: not gone, and not a zombie that has ended but is not yet reaped. */
export const alive = (pid: number | string) => (processStat(pid)?.[0] ?? 'Z') !== 'Z';

/** The processes below `root` (children, their children, ...), each with when it started. */
function descendants(root: number): Array<{ pid: number; start: string }> {
  const children = new Map<number, Array<{ pid: number; start: string }>>();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const fields = processStat(Number(name));
    if (!fields) continue;
    const parent = Number(fields[1]);
    children.set(parent, [...(children.get(parent) ?? []), { pid: Number(name), start: fields[STARTED] }]);
  }
  const found: Array<{ pid: number; start: string }> = [];
  for (let queue = [root]; queue.length; ) {
    const below = children.get(queue.shift()!) ?? [];
    found.push(...below);
    queue.push(...below.map((child) => child.pid));
  }
  return found;
}

export interface WindowRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One WebDriver session. */
export class Session {
  private constructor(
    readonly server: string,
    readonly id: string,
    readonly capabilities: Record<string, unknown>,
    private readonly timeoutMs: number,
  ) {}

  /** New session with these "alwaysMatch" capabilities. */
  static async create(
    server: string,
    alwaysMatch: Record<string, unknown>,
    timeoutMs = DEFAULT_CALL_TIMEOUT_MS,
    createTimeoutMs = HANG_LIMIT_MS,
  ): Promise<Session> {
    const value = await driverCall<{ sessionId: string; capabilities: Record<string, unknown> }>(
      'POST',
      `${server}/session`,
      { capabilities: { alwaysMatch } },
      createTimeoutMs,
    );
    return new Session(server, value.sessionId, value.capabilities, timeoutMs);
  }

  private call<T>(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown, timeoutMs?: number): Promise<T> {
    return driverCall<T>(method, `${this.server}/session/${this.id}${path}`, body, timeoutMs ?? this.timeoutMs);
  }

  url(): Promise<string> {
    return this.call('GET', '/url');
  }

  title(): Promise<string> {
    return this.call('GET', '/title');
  }

  navigate(url: string): Promise<null> {
    return this.call('POST', '/url', { url });
  }

  /** Runs `script` (a function body; arguments in `arguments`) and gives its return value. */
  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call('POST', '/execute/sync', { script, args });
  }

  /** Runs `script`, whose last argument is the callback that gives the result. */
  executeAsync<T = unknown>(script: string, args: unknown[] = [], timeoutMs?: number): Promise<T> {
    return this.call('POST', '/execute/async', { script, args }, timeoutMs);
  }

  /** Sets the session's script timeout (ms) for executeAsync. */
  setScriptTimeout(ms: number): Promise<null> {
    return this.call('POST', '/timeouts', { script: ms });
  }

  async findElement(css: string): Promise<string> {
    const value = await this.call<Record<string, string>>('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }

  elementText(elementId: string): Promise<string> {
    return this.call('GET', `/element/${elementId}/text`);
  }

  click(elementId: string): Promise<null> {
    return this.call('POST', `/element/${elementId}/click`, {});
  }

  /** Types `text` key by key into whatever has the focus (the caret stays where it is). */
  typeKeys(text: string): Promise<null> {
    const actions = [...text].flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  windowRect(): Promise<WindowRect> {
    return this.call('GET', '/window/rect');
  }

  setWindowRect(rect: Partial<WindowRect>): Promise<WindowRect> {
    return this.call('POST', '/window/rect', rect);
  }

  /**
   * Base64 PNG of the page. The web view takes the picture at its next rendering update, and a page
   * that stands still (no caret blinking, say, while a dialog has the focus) has none: a speck at the
   * window's corner changes for a while, so that one comes.
   */
  async screenshot(): Promise<string> {
    await this.execute(
      `const speck = document.createElement('div');
       speck.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01';
       document.documentElement.appendChild(speck);
       let n = 0;
       const tick = () => {
         speck.style.background = n % 2 ? '#000' : '#fff';
         if (++n < 120) requestAnimationFrame(tick);
         else speck.remove();
       };
       requestAnimationFrame(tick);
       return null;`,
    );
    return this.call('GET', '/screenshot');
  }

  closeWindow(): Promise<string[]> {
    return this.call('DELETE', '/window');
  }

  /** Polls `check` until it gives a truthy value or `timeoutMs` passes. */
  async waitFor<T>(what: string, check: () => Promise<T>, timeoutMs = HANG_LIMIT_MS, everyMs = 100): Promise<T> {
    const end = Date.now() + timeoutMs;
    let last: unknown;
    for (;;) {
      try {
        const value = await check();
        if (value) return value;
        last = value;
      } catch (e) {
        last = e;
      }
      if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last: ${String(last)})`);
      await new Promise((r) => setTimeout(r, everyMs));
    }
  }

  async delete(): Promise<void> {
    await this.call('DELETE', '', undefined, HANG_LIMIT_MS);
  }
}

/** Presses Ctrl and a key in the window. */
export async function pressCtrl(s: Session, key: string): Promise<void> {
  const CTRL = '\uE009';
  const keys = [
    { type: 'keyDown', value: CTRL },
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
    { type: 'keyUp', value: CTRL },
  ];
  await driverCall('POST', `${s.server}/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'kb', actions: keys }] });
}
