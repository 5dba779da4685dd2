// A desktop bridge for git tests: the files' test bridge (real files) with the shell's git
// execution as the shell runs it: an argument vector, standard input closed, a fixed environment,
// and its askpass helper answering from RIZU_GIT_* for the one origin they are bound to. Progress
// chunks are sent as "git-output" events and `kill` ends a running process.
import { spawn, spawnSync } from 'node:child_process';
import * as nodeFs from 'node:fs';
import * as os from 'node:os';
import * as nodePath from 'node:path';
import { pageGlobals } from '../../platform';
import { installDesktopBridge, type TestBridge } from '../../files/testing/desktopBridge';

export interface GitCall {
  args: string[];
  cwd?: string;
  env: Record<string, string>;
}

export interface GitTestBridge extends TestBridge {
  calls: GitCall[];
  home: string;
}

const ASKPASS = `#!/bin/sh
url=$(printf '%s' "$1" | sed -n "s/.*'\\(.*\\)'.*/\\1/p")
origin=$(printf '%s' "$url" | sed -E 's#^([a-z]+://)([^@/]*@)?([^/]*).*#\\1\\3#')
[ -n "$RIZU_GIT_ORIGIN" ] && [ "$origin" = "$RIZU_GIT_ORIGIN" ] || exit 1
case "$1" in
  Username*) printf '%s\\n' "$RIZU_GIT_USERNAME" ;;
  Password*) printf '%s\\n' "$RIZU_GIT_PASSWORD" ;;
  *) exit 1 ;;
esac
`;

const PASSED_ENV = ['LC_ALL', 'GIT_TERMINAL_PROMPT', 'RIZU_GIT_USERNAME', 'RIZU_GIT_PASSWORD', 'RIZU_GIT_ORIGIN'];

/** A temporary home with a git identity, for the test's own git commands too. */
export function makeGitHome(): string {
  const home = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-git-home-'));
  nodeFs.writeFileSync(
    nodePath.join(home, '.gitconfig'),
    '[user]\n\tname = Test User\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n',
  );
  nodeFs.writeFileSync(nodePath.join(home, 'askpass.sh'), ASKPASS, { mode: 0o700 });
  return home;
}

/** Runs the system git for a test's own setup and checks; fails on a non-zero exit. */
export function sysGit(home: string, cwd: string, ...args: string[]): string {
  const r = spawnSync('git', args, {
    cwd,
    encoding: 'utf8',
    env: { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin', LC_ALL: 'C', GIT_TERMINAL_PROMPT: '0' },
  });
  if (r.status !== 0) throw new Error(`git ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

export function installGitBridge(): GitTestBridge {
  const base = installDesktopBridge();
  const home = makeGitHome();
  const internals = pageGlobals()!.__RIZU_INTERNALS__!;
  const listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  const running = new Map<string, ReturnType<typeof spawn>>();
  let nextId = 1;
  const bridge: GitTestBridge = {
    ...base,
    calls: [],
    home,
    uninstall: () => {
      base.uninstall();
      nodeFs.rmSync(home, { recursive: true, force: true });
    },
  };
  const emit = (event: string, payload: unknown) => {
    for (const l of listeners.values()) if (l.event === event) l.handler(payload);
  };
  const execute = (a: Record<string, unknown>) => {
    const options = (a.options ?? {}) as { cwd?: string; env?: Record<string, string>; streamId?: string };
    const args = a.args as string[];
    const given = options.env ?? {};
    const env: Record<string, string> = {
      HOME: home,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      GIT_TERMINAL_PROMPT: '0',
      GIT_ALLOW_PROTOCOL: 'file:git:http:https:ssh',
    };
    for (const k of PASSED_ENV) if (given[k] !== undefined) env[k] = given[k];
    if (env.RIZU_GIT_PASSWORD !== undefined) env.GIT_ASKPASS = nodePath.join(home, 'askpass.sh');
    bridge.calls.push({ args, cwd: options.cwd, env: given });
    return new Promise((resolve, reject) => {
      const child = spawn(String(a.program), args, { cwd: options.cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
      if (options.streamId) running.set(options.streamId, child);
      let stdout = '';
      let stderr = '';
      child.stdout.on('data', (d) => (stdout += d));
      child.stderr.on('data', (d) => {
        stderr += d;
        if (options.streamId) emit('git-output', { id: options.streamId, text: String(d) });
      });
      child.on('error', (err) => reject(err.message));
      child.on('close', (code, signal) => {
        if (options.streamId) running.delete(options.streamId);
        resolve({ code, signal: signal ? 15 : null, stdout, stderr });
      });
    });
  };
  const invoke = internals.invoke;
  internals.invoke = async (cmd, args = {}) => {
    if (cmd === 'plugin:shell|execute') return execute(args);
    if (cmd === 'plugin:shell|kill') {
      const child = running.get(String(args.streamId));
      if (!child) throw 'no such process';
      child.kill('SIGTERM');
      return null;
    }
    return invoke(cmd, args);
  };
  internals.listen = (event, handler) => {
    const id = nextId++;
    listeners.set(id, { event, handler });
    return id;
  };
  internals.unlisten = (id) => void listeners.delete(id);
  return bridge;
}
