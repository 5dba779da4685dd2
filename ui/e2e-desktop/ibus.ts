// Input methods for a program of the tests, as a desktop runs them: each daemon on a session bus
// of its own, on the test file's display, with the engine named, and ready once it says that
// engine is the one in use (a question on the bus, never a time).
// - IBus in its default (asynchronous) mode: GTK's IBus module takes each key, asks the daemon,
//   and hands the key back to the program when the daemon has answered; or in its synchronous
//   mode, where the module waits for the answer.
// - fcitx5, whose GTK module answers keys later as IBus's does.
// - GTK's IBus module with no daemon to answer (it then handles keys as GTK's own would).
import { execFileSync, spawn, spawnSync, type ChildProcess, type StdioOptions } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

export interface InputMethod {
  /** What the program's environment needs to use it. */
  env: Record<string, string>;
  /** The GTK input module the program must have loaded. */
  module: 'im-ibus.so' | 'im-fcitx5.so';
  /** Waits until the daemon says the engine is the one in use for the program's focused text (none: nothing to wait for). */
  inUse(): Promise<void>;
  stop(): Promise<void>;
}

/** Why the tools cannot run here, or null where they can (scripts/setup installs them). */
export function toolsMissing(tools: string[] = ['dbus-daemon', 'ibus-daemon', 'ibus']): string | null {
  for (const tool of tools) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return `${tool} is not installed (scripts/setup installs it)`;
  }
  return null;
}
export const ibusMissing = () => toolsMissing();

const line = (child: ChildProcess, what: string) =>
  new Promise<string>((resolve, reject) => {
    let out = '';
    const late = setTimeout(() => reject(new Error(`${what} said nothing within ${HANG_LIMIT_MS} ms`)), HANG_LIMIT_MS);
    child.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) {
        clearTimeout(late);
        resolve(out.split('\n')[0].trim());
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(late);
      reject(new Error(`${what} ended (${code ?? signal}) before it said where it listens`));
    });
  });

/** Asks until `ready` holds, while `daemon` runs, for at most HANG_LIMIT_MS. */
async function until(what: string, daemon: ChildProcess, ready: () => boolean) {
  const deadline = Date.now() + HANG_LIMIT_MS;
  while (!ready()) {
    if (daemon.exitCode !== null || Date.now() > deadline) throw new Error(`${what} did not come up`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Writes `text` to `file` below `dir`, making the folders. */
const put = (dir: string, file: string, text: string) => {
  fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
  fs.writeFileSync(path.join(dir, file), text);
};

/** Whether any process of the group `pid` leads is left. */
const groupLeft = (pid: number) => {
  try {
    process.kill(-pid, 0);
    return true;
  } catch {
    return false;
  }
};

/** Ends the group `pid` leads (a daemon and what it started) and waits until none of it is left. */
async function endGroup(pid: number, what: string) {
  if (!groupLeft(pid)) return;
  process.kill(-pid, 'SIGTERM');
  const deadline = Date.now() + HANG_LIMIT_MS;
  while (groupLeft(pid)) {
    if (Date.now() > deadline) throw new Error(`${what} did not end within ${HANG_LIMIT_MS} ms of being asked to`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/**
 * A session bus and a home of their own; `spawn` starts a daemon there, and `stop` ends what was
 * started, the last first.
 */
async function session() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-im-'));
  const children: ChildProcess[] = [];
  // Each daemon leads a process group of its own, with the engines it starts: they write their
  // settings and dictionaries into the home as they end, which goes once all of them have ended.
  const start = (command: string, args: string[], options: { env?: NodeJS.ProcessEnv; stdio: StdioOptions }) => {
    const child = spawn(command, args, { ...options, detached: true });
    children.push(child);
    return child;
  };
  const stop = async () => {
    for (const c of children.reverse()) if (c.pid) await endGroup(c.pid, c.spawnfile);
    fs.rmSync(home, { recursive: true, force: true });
  };
  try {
    // A session bus that starts nothing by itself: on the desktop's own, the first question to an
    // input method not up yet starts one of the installed services, with the desktop's settings.
    put(
      home,
      'bus.conf',
      `<busconfig><type>session</type><listen>unix:dir=${home}</listen><auth>EXTERNAL</auth>
       <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
    );
    const bus = start('dbus-daemon', ['--config-file', path.join(home, 'bus.conf'), '--nofork', '--nopidfile', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const busAddress = await line(bus, 'the session bus');
    const config = path.join(home, 'config');
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      XDG_CONFIG_HOME: config,
      XDG_CACHE_HOME: path.join(home, 'cache'),
      // Settings from a file of this home: the engines read their options there.
      GSETTINGS_BACKEND: 'keyfile',
    };
    delete env.IBUS_ENABLE_SYNC_MODE;
    return { home, config, start, stop, busAddress, env };
  } catch (e) {
    await stop();
    throw e;
  }
}

export interface IbusOptions {
  /** The engine, as `ibus engine` names it. */
  engine?: string;
  /** The module waits for each answer (IBUS_ENABLE_SYNC_MODE=1). */
  sync?: boolean;
}

export async function startIbus({ engine = 'xkb:us::eng', sync = false }: IbusOptions = {}): Promise<InputMethod> {
  const s = await session();
  try {
    // Hangul starts in its Korean mode, as a Korean user sets it.
    put(s.config, 'glib-2.0/settings/keyfile', "[org/freedesktop/ibus/engine/hangul]\ninitial-input-mode='hangul'\noff-keys=''\n");
    const daemon = s.start('ibus-daemon', ['--xim', '--panel', 'disable', '--emoji-extension', 'disable'], {
      env: s.env,
      stdio: 'ignore',
    });
    const ibus = (...args: string[]) => spawnSync('ibus', args, { env: s.env, encoding: 'utf8', timeout: HANG_LIMIT_MS });
    // (Setting some engines says it failed, Pinyin's among them, while it took: what it says next counts.)
    const engineIs = () => ibus('engine').stdout.trim() === engine;
    await until(`the IBus daemon with ${engine}`, daemon, () => engineIs() || (ibus('engine', engine), engineIs()));
    const address = execFileSync('ibus', ['address'], { env: s.env, encoding: 'utf8' }).trim();
    return {
      env: {
        GTK_IM_MODULE: 'ibus',
        IBUS_ADDRESS: address,
        DBUS_SESSION_BUS_ADDRESS: s.busAddress,
        IBUS_ENABLE_SYNC_MODE: sync ? '1' : '0',
      },
      module: 'im-ibus.so',
      inUse: () => until(`IBus with ${engine} in use`, daemon, engineIs),
      stop: s.stop,
    };
  } catch (e) {
    await s.stop();
    throw e;
  }
}

/** GTK's IBus module where no IBus daemon answers (a bus of its own with none on it). */
export async function ibusWithoutDaemon(): Promise<InputMethod> {
  const s = await session();
  return {
    env: { GTK_IM_MODULE: 'ibus', IBUS_ADDRESS: 'unix:path=' + path.join(s.home, 'no-ibus'), DBUS_SESSION_BUS_ADDRESS: s.busAddress },
    module: 'im-ibus.so',
    inUse: async () => {},
    stop: s.stop,
  };
}

/** fcitx5 with `engine` (an input method it names so), on by default. */
export async function startFcitx5(engine: string): Promise<InputMethod> {
  const s = await session();
  try {
    put(s.config, 'fcitx5/config', '[Behavior]\nActiveByDefault=True\nShareInputState=All\n');
    put(
      s.config,
      'fcitx5/profile',
      `[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=${engine}\n\n` +
        `[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n[Groups/0/Items/1]\nName=${engine}\nLayout=\n\n[GroupOrder]\n0=Default\n`,
    );
    const daemon = s.start('fcitx5', ['--disable', 'wayland,waylandim,xim,notificationitem,kimpanel,classicui,clipboard'], {
      env: s.env,
      stdio: 'ignore',
    });
    const remote = (...args: string[]) => spawnSync('fcitx5-remote', args, { env: s.env, encoding: 'utf8', timeout: HANG_LIMIT_MS });
    // Up once it answers on the bus (it says 0, no text focused, until the program's has the
    // focus); the engine is in use once it is on for the program's focused text.
    await until('fcitx5', daemon, () => remote().status === 0);
    return {
      env: { GTK_IM_MODULE: 'fcitx', DBUS_SESSION_BUS_ADDRESS: s.busAddress },
      module: 'im-fcitx5.so',
      inUse: () =>
        until(`fcitx5 with ${engine} in use`, daemon, () => {
          if (remote().stdout.trim() === '1') remote('-o');
          return remote().stdout.trim() === '2' && remote('-n').stdout.trim() === engine;
        }),
      stop: s.stop,
    };
  } catch (e) {
    await s.stop();
    throw e;
  }
}
