// A desktop bridge for unit tests: the shell's fs and shell services over real files in a temp
// folder and the real git; dialogs answer from a queue and record what they were asked.
import { spawnSync } from 'node:child_process';
import * as nodeFs from 'node:fs';
import nodePath from 'node:path';
import type { RizuInternals } from '../../platform';

export interface DialogCall {
  cmd: string;
  options: Record<string, unknown>;
}

export interface TestBridge {
  dialogAnswers: (string | null)[];
  dialogCalls: DialogCall[];
  /** read_dir of a path containing this text fails. */
  unreadable?: string;
  /** shell execute refuses every call with this text, as the shell refuses git. */
  refusal?: string;
  /** Another program, acting right after a write_text_file and before its answer arrives. */
  afterWrite?: (path: string) => void;
  /** Another program, acting right before a write (after every look the page took). */
  beforeWrite?: (path: string) => void;
  uninstall(): void;
}

export function installDesktopBridge(): TestBridge {
  const bridge: TestBridge = {
    dialogAnswers: [],
    dialogCalls: [],
    uninstall: () => {
      delete (window as { __RIZU_INTERNALS__?: unknown }).__RIZU_INTERNALS__;
    },
  };
  const commands: Record<string, (a: Record<string, unknown>) => unknown> = {
    'plugin:fs|read_dir': ({ path }) => {
      if (bridge.unreadable && String(path).includes(bridge.unreadable)) throw `permission denied: ${path}`;
      // As the shell does: a file comes with its size and modification time.
      return nodeFs.readdirSync(String(path), { withFileTypes: true }).map((e) => {
        const file = e.isFile() ? nodeFs.statSync(nodePath.join(String(path), e.name)) : null;
        return {
          name: e.name,
          isFile: e.isFile(),
          isDirectory: e.isDirectory(),
          isSymlink: e.isSymbolicLink(),
          ...(file ? { size: file.size, mtime: Math.floor(file.mtimeMs), fileId: `${file.dev}:${file.ino}` } : {}),
        };
      });
    },
    // As the shell does: only UTF-8 text without NUL bytes is read as text.
    'plugin:fs|read_text_file': ({ path }) => {
      const bytes = nodeFs.readFileSync(String(path));
      const text = bytes.toString('utf8');
      if (bytes.includes(0)) throw new Error(`failed to read "${String(path)}" as text: not a text file`);
      if (!Buffer.from(text, 'utf8').equals(bytes)) throw new Error(`failed to read "${String(path)}" as text: not UTF-8 text`);
      return text;
    },
    'plugin:fs|read_file': ({ path }) => nodeFs.readFileSync(String(path)).toString('base64'),
    'plugin:fs|write_text_file': (a) => write(a, String(a.contents)),
    'plugin:fs|write_file': (a) => write(a, Buffer.from(String(a.data), 'base64')),
    'plugin:fs|remove': ({ path }) => {
      nodeFs.rmSync(String(path));
      return null;
    },
    // As the shell does for a save's own temporaries (".<name>.rizu-XXXXXX"): those beside the
    // file whose text differs from the file's, newest first.
    'plugin:fs|leftovers': ({ path }) => {
      const at = String(path);
      const folder = nodePath.dirname(at);
      const own = nodeFs.existsSync(at) ? nodeFs.readFileSync(at, 'utf8') : null;
      return nodeFs
        .readdirSync(folder)
        .filter((name) => name.startsWith(`.${nodePath.basename(at)}.rizu-`))
        .map((name) => {
          const text = nodeFs.readFileSync(nodePath.join(folder, name), 'utf8');
          const st = nodeFs.statSync(nodePath.join(folder, name));
          return { name, size: st.size, mtime: Math.floor(st.mtimeMs), text };
        })
        .filter((l) => l.text !== own)
        .sort((a, b) => b.mtime - a.mtime);
    },
    'plugin:fs|exists': ({ path }) => nodeFs.existsSync(String(path)),
    'plugin:fs|stat': ({ path }) => info(nodeFs.statSync(String(path))),
    'plugin:shell|execute': ({ program, args, options }) => {
      if (bridge.refusal) throw bridge.refusal;
      const r = spawnSync(String(program), args as string[], {
        cwd: (options as { cwd?: string }).cwd,
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      if (r.error) throw String(r.error);
      return { code: r.status, signal: null, stdout: r.stdout, stderr: r.stderr };
    },
    'plugin:dialog|open': (a) => dialog('open', a),
    'plugin:dialog|save': (a) => dialog('save', a),
  };
  const info = (st: nodeFs.Stats) => ({
    isFile: st.isFile(),
    isDirectory: st.isDirectory(),
    isSymlink: false,
    size: st.size,
    mtime: Math.floor(st.mtimeMs),
    atime: Math.floor(st.atimeMs),
    readonly: false,
    mode: st.mode,
    fileId: `${st.dev}:${st.ino}`,
  });
  // As the shell does: a write expecting a file refuses another one under the name, a new file
  // (createNew) refuses a taken name, and the answer names the file written.
  const write = ({ path, expect, createNew }: Record<string, unknown>, content: string | Buffer) => {
    const at = String(path);
    bridge.beforeWrite?.(at);
    const expected = expect as { fileId: string; size: number; mtime: number | null } | undefined;
    if (expected && nodeFs.existsSync(at)) {
      const now = info(nodeFs.statSync(at));
      if (now.fileId !== expected.fileId || now.size !== expected.size || (expected.mtime !== null && now.mtime !== expected.mtime)) {
        throw `failed to write "${at}": the file was changed on disk by another program`;
      }
    }
    try {
      nodeFs.writeFileSync(at, content, { flag: createNew ? 'wx' : 'w' });
    } catch (err) {
      if ((err as { code?: string }).code === 'EEXIST') throw `failed to write "${at}": a file or folder of that name already exists`;
      throw err;
    }
    const { fileId, size, mtime } = info(nodeFs.statSync(at));
    bridge.afterWrite?.(at);
    return { fileId, size, mtime };
  };
  const dialog = (cmd: string, a: Record<string, unknown>) => {
    bridge.dialogCalls.push({ cmd, options: a.options as Record<string, unknown> });
    return bridge.dialogAnswers.shift() ?? null;
  };
  const internals: RizuInternals = {
    invoke: async (cmd, args = {}) => {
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
  (window as { __RIZU_INTERNALS__?: unknown }).__RIZU_INTERNALS__ = internals;
  return bridge;
}
