// Starts `vite preview` on 127.0.0.1 for the browser tests and stops it afterwards.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';

export const PREVIEW_PORT = Number(process.env.RIZU_E2E_PORT ?? 4317);
let server: ChildProcess | undefined;

async function waitForServer(url: string, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      /* not up yet */
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`vite preview did not answer at ${url}`);
}

export async function setup(): Promise<void> {
  const root = path.resolve(__dirname, '..');
  server = spawn(
    'npx',
    // RIZU_E2E_DIST serves another build of the interface than ui/dist.
    ['vite', 'preview', '--host', '127.0.0.1', '--port', String(PREVIEW_PORT), '--strictPort',
      ...(process.env.RIZU_E2E_DIST ? ['--outDir', process.env.RIZU_E2E_DIST] : [])],
    { cwd: root, stdio: 'ignore', detached: true },
  );
  await waitForServer(`http://127.0.0.1:${PREVIEW_PORT}/`, 30_000);
}

export async function teardown(): Promise<void> {
  if (server?.pid) {
    try {
      process.kill(-server.pid, 'SIGTERM');
    } catch {
      /* already gone */
    }
    await Promise.race([once(server, 'exit'), new Promise((r) => setTimeout(r, 3000))]);
  }
}
