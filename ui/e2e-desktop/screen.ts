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
 * Starts a display with one screen of this size; ready once the server has named its number. The
 * server repeats no key (-r): on a loaded machine xdotool can be kept from releasing a key it
 * pressed for longer than the repeat delay, and the server would then type the key again.
 */
export async function startScreen(width: number, height: number): Promise<Screen> {
  const server = spawn('Xvfb', ['-displayfd', '3', '-r', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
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
