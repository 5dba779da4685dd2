// An IBus input method for a program of the tests, as a desktop that sets IBus as GTK's input
// method runs it: its daemon on a session bus of its own, on the test file's display, in its
// default (asynchronous) mode, with the US keyboard engine. GTK's IBus module takes each key, asks
// the daemon, and hands the key back to the program when the daemon has answered.
import { execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

export interface InputMethod {
  /** What the program's environment needs to use it. */
  env: Record<string, string>;
  stop(): void;
}

/** Why IBus cannot run here, or null where it can (scripts/setup installs it). */
export function ibusMissing(): string | null {
  for (const tool of ['dbus-daemon', 'ibus-daemon', 'ibus']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return `${tool} is not installed (scripts/setup installs it)`;
  }
  return null;
}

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

export async function startIbus(): Promise<InputMethod> {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-ibus-'));
  const children: ChildProcess[] = [];
  const stop = () => {
    for (const c of children.reverse()) if (c.exitCode === null && c.signalCode === null) c.kill();
    fs.rmSync(home, { recursive: true, force: true });
  };
  try {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    children.push(bus);
    const busAddress = await line(bus, 'the session bus');
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      GSETTINGS_BACKEND: 'memory',
    };
    delete env.IBUS_ENABLE_SYNC_MODE;
    const daemon = spawn('ibus-daemon', ['--xim', '--panel', 'disable', '--config', 'disable', '--emoji-extension', 'disable'], {
      env,
      stdio: 'ignore',
    });
    children.push(daemon);
    // Ready once it takes an engine: the question waits on the bus, never on a time.
    const ibus = (...args: string[]) => spawnSync('ibus', args, { env, encoding: 'utf8', timeout: HANG_LIMIT_MS });
    const deadline = Date.now() + HANG_LIMIT_MS;
    while (ibus('engine', 'xkb:us::eng').status !== 0) {
      if (daemon.exitCode !== null || Date.now() > deadline) throw new Error('the IBus daemon did not take an engine');
      await new Promise((r) => setTimeout(r, 50));
    }
    const address = execFileSync('ibus', ['address'], { env, encoding: 'utf8' }).trim();
    return {
      env: { GTK_IM_MODULE: 'ibus', IBUS_ADDRESS: address, DBUS_SESSION_BUS_ADDRESS: busAddress, IBUS_ENABLE_SYNC_MODE: '0' },
      stop,
    };
  } catch (e) {
    stop();
    throw e;
  }
}
