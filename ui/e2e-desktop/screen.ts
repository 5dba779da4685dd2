// X displays of the tests' own: an Xvfb server that picks a free display number itself.
import { spawn, type ChildProcess } from 'node:child_process';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

export interface Screen {
  /** The DISPLAY value (":N"). */
  display: string;
  server: ChildProcess;
  stop(): void;
}

/**
 * Starts a display with one screen of this size; ready once the server has named its number.
 * Its keyboard repeats no key (-r): a key is typed once however long it is held. xdotool sends a
 * key's press and its release apart, and on a loaded machine either it or the server can be kept
 * off the CPU between the two for longer than the repeat delay; the server would then type the
 * key again, as if a user held it down.
 * It keeps its state when its last client leaves (-noreset), as a desktop's server does: else a
 * key map a test set (xmodmap, itself a client that leaves at once) is gone before the program
 * connects, and a client connecting while the server resets is turned away.
 */
export async function startScreen(width: number, height: number): Promise<Screen> {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-r', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise<string>((resolve, reject) => {
    let out = '';
    const late = setTimeout(() => {
      server.kill('SIGKILL');
      reject(new Error(`Xvfb named no display within ${HANG_LIMIT_MS} ms`));
    }, HANG_LIMIT_MS);
    server.stdio[3]!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) {
        clearTimeout(late);
        resolve(`:${out.trim()}`);
      }
    });
    server.once('error', (e) => {
      clearTimeout(late);
      reject(new Error(`Xvfb did not start: ${e.message}`));
    });
    server.once('exit', (code, signal) => {
      clearTimeout(late);
      reject(new Error(`Xvfb ended (${code ?? signal}) before it named its display`));
    });
  });
  return {
    display,
    server,
    stop() {
      if (server.exitCode === null && server.signalCode === null) server.kill();
    },
  };
}
