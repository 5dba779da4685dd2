// For tests: the shell's path and fs services over real folders, as the shell answers them (text
// reads refuse bytes that are not UTF-8 text; writes go through a temporary file and a rename and
// take the mode they are given), and its execute running the system git with the home folder given.
import { spawnSync } from 'node:child_process';
import * as nodeFs from 'node:fs';
import * as nodePath from 'node:path';

export type BridgeCalls = { cmd: string; args: Record<string, unknown> }[];

export function installShellBridge(dirs: { home?: string; appData?: string; git?: false }): { calls: BridgeCalls; uninstall(): void } {
  const calls: BridgeCalls = [];
  const commands: Record<string, (a: Record<string, unknown>) => unknown> = {
    'plugin:path|resolve_directory': ({ directory }) => (directory === 'AppData' ? dirs.appData : dirs.home),
    'plugin:path|join': ({ paths }) => nodePath.join(...(paths as string[])),
    'plugin:fs|exists': ({ path }) => nodeFs.existsSync(String(path)),
    'plugin:fs|read_text_file': ({ path }) => {
      const bytes = nodeFs.readFileSync(String(path));
      const text = bytes.toString('utf8');
      if (bytes.includes(0)) throw new Error(`failed to read "${String(path)}" as text: not a text file`);
      if (!Buffer.from(text, 'utf8').equals(bytes)) throw new Error(`failed to read "${String(path)}" as text: not UTF-8 text`);
      return text;
    },
    // The native side finds the user's excludes file; here it stands at git's default place.
    'plugin:fs|read_git_excludes': () => {
      const file = nodePath.join(dirs.home ?? '', '.config/git/ignore');
      return nodeFs.existsSync(file) ? nodeFs.readFileSync(file, 'utf8') : null;
    },
    'plugin:fs|read_dir': ({ path }) =>
      nodeFs.readdirSync(String(path), { withFileTypes: true }).map((e) => ({
        name: e.name,
        isFile: e.isFile(),
        isDirectory: e.isDirectory(),
        isSymlink: e.isSymbolicLink(),
      })),
    'plugin:fs|lstat': ({ path }) => {
      const st = nodeFs.lstatSync(String(path));
      return { isFile: st.isFile(), isDirectory: st.isDirectory(), isSymlink: st.isSymbolicLink(), size: st.size };
    },
    'plugin:shell|execute': ({ program, args, options }) => {
      if (program !== 'git' || dirs.git === false) throw new Error(`program not allowed: ${String(program)}`);
      const opts = (options ?? {}) as { cwd?: string; env?: Record<string, string> };
      const r = spawnSync('git', args as string[], {
        cwd: opts.cwd,
        env: { PATH: process.env.PATH, HOME: dirs.home, ...opts.env },
        encoding: 'utf8',
      });
      return { code: r.status, signal: null, stdout: r.stdout, stderr: r.stderr };
    },
    'plugin:fs|mkdir': ({ path, recursive, mode }) => {
      nodeFs.mkdirSync(String(path), { recursive: Boolean(recursive), mode: (mode as number | undefined) ?? 0o777 });
      return null;
    },
    'plugin:fs|write_text_file': ({ path, contents, mode }) => {
      const tmp = `${String(path)}.tmp`;
      nodeFs.writeFileSync(tmp, String(contents), { mode: (mode as number | undefined) ?? 0o666 });
      nodeFs.renameSync(tmp, String(path));
      return null;
    },
  };
  const w = window as { __RIZU_INTERNALS__?: unknown };
  w.__RIZU_INTERNALS__ = {
    invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const fn = commands[cmd];
      if (!fn) throw `command not allowed: ${cmd}`;
      try {
        return fn(args);
      } catch (err) {
        throw err instanceof Error ? err.message : err;
      }
    },
    listen: () => 0,
    unlisten: () => {},
    emit: () => {},
  };
  return { calls, uninstall: () => delete w.__RIZU_INTERNALS__ };
}
