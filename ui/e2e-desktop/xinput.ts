// Trusted input on the program's real window: keys and clicks sent through the X server's test
// extension by xdotool, at the places where the page draws its elements.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PROGRAM, type DesktopApp } from './desktop';
import type { Session } from './driver';

export const xdotool = (...args: string[]) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

/** xdotool on the display of the program whose process is `pid` (a test may open programs on several). */
export const xdotoolOf = (pid: string) => {
  const display = readProc(pid, 'environ')
    .split('\0')
    .find((v) => v.startsWith('DISPLAY='))
    ?.slice('DISPLAY='.length);
  const env = display ? { ...process.env, DISPLAY: display } : process.env;
  return (...args: string[]) => execFileSync('xdotool', args, { encoding: 'utf8', env }).trim();
};

const readProc = (pid: string, file: string) => {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'latin1');
  } catch {
    return '';
  }
};

export interface RealWindow {
  /** Presses keys as xdotool names them ("ctrl+s", "Tab"), with the window holding the X focus. */
  key(...keys: string[]): void;
  /** Clicks the middle of the element the script returns (waited for until it is drawn). */
  click(what: string, script: string, args?: unknown[]): Promise<void>;
  /** The place on the screen of the middle of the element the script returns (waited for until it is drawn). */
  at(what: string, script: string, args?: unknown[]): Promise<[number, number]>;
  /**
   * Plays xdotool commands (one a line) in one run with the window holding the X focus, so that
   * the pauses the commands name are the only ones between their keys and clicks.
   */
  play(...commands: string[]): void;
}

/** The program's window; the page's coordinates are found by moving the pointer over it once. */
export async function realWindow(app: DesktopApp, s: Session): Promise<RealWindow> {
  const pid = fs
    .readdirSync('/proc')
    .find((p) => /^\d+$/.test(p) && readProc(p, 'cmdline').split('\0')[0] === PROGRAM && readProc(p, 'environ').includes(app.home));
  if (!pid) throw new Error('the program is not running');
  const xdotool = xdotoolOf(pid);
  const id = xdotool('search', '--sync', '--onlyvisible', '--pid', pid).split('\n')[0];
  const geometry = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', id)
      .split('\n')
      .map((line) => line.split('=')),
  );
  await s.execute(
    `window.__pointerAt = null;
     window.addEventListener('mousemove', (e) => { window.__pointerAt = [e.clientX, e.clientY]; }, true);`,
  );
  const probe = [Number(geometry.X) + 40, Number(geometry.Y) + 40];
  xdotool('mousemove', '--sync', String(probe[0]), String(probe[1]));
  const seen = await s.waitFor('the pointer over the page', () => s.execute<[number, number] | null>('return window.__pointerAt;'));
  const origin = [probe[0] - seen![0], probe[1] - seen![1]];

  const at = async (what: string, script: string, args: unknown[] = []): Promise<[number, number]> => {
    const rect = await s.waitFor(what, () =>
      s.execute<{ x: number; y: number } | null>(
        `const el = (() => { ${script} })();
         if (!el) return null;
         const r = el.getBoundingClientRect();
         return r.width > 0 && r.height > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;`,
        args,
      ),
    );
    return [Math.round(origin[0] + rect!.x), Math.round(origin[1] + rect!.y)];
  };

  return {
    key(...keys) {
      xdotool('windowfocus', '--sync', id);
      for (const k of keys) xdotool('key', k);
    },
    at,
    play(...commands) {
      const script = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-xdo-')), 'input.xdo');
      fs.writeFileSync(script, [`windowfocus --sync ${id}`, ...commands, ''].join('\n'));
      try {
        xdotool(script);
      } finally {
        fs.rmSync(path.dirname(script), { recursive: true, force: true });
      }
    },
    async click(what, script, args = []) {
      const [x, y] = await at(what, script, args);
      xdotool('windowfocus', '--sync', id);
      xdotool('mousemove', '--sync', String(x), String(y), 'click', '1');
    },
  };
}

/** A script for `click`: the first element matching the selector whose text holds `arguments[0]`. */
export const withText = (css: string) =>
  `return Array.from(document.querySelectorAll(${JSON.stringify(css)})).find((el) => el.textContent.includes(arguments[0])) ?? null;`;
