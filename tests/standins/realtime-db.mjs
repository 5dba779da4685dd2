// Starts the realtime-database stand-in in a child process, so a test runner of any kind
// (Node, jsdom) can use it without loading its database code:
//
//   import { startRealtimeDb } from '<repo>/tests/standins/realtime-db.mjs';
//   const db = await startRealtimeDb();   // db.url is the SDK's database URL
//   await db.getValue('analytics/sessions');
//   await db.stop();
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HANG_LIMIT_MS } from './limits.mjs';
import { listeningPort } from './listening.mjs';

// Plain strings only: under a browser-like test environment the global URL is not Node's.
const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'realtime-db-server.mjs');

export async function startRealtimeDb({ namespace = 'rizu', timeoutMs, rulesFile = null } = {}) {
  const child = spawn(process.execPath, [SERVER, ...(rulesFile ? ['--rules', rulesFile] : [])], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await listeningPort(child, 'realtime-database stand-in', timeoutMs);
  const origin = `http://127.0.0.1:${port}`;
  // The test's own reads and writes are the deployer's: they pass the rules.
  const rest = (path) => `${origin}/${String(path).replace(/^\/+/, '')}.json?auth=standin-admin`;
  return {
    port,
    origin,
    url: `${origin}?ns=${encodeURIComponent(namespace)}`,
    /** The value stored at a path (null when there is none), read over REST. */
    async getValue(path = '') {
      const res = await fetch(rest(path));
      if (!res.ok) throw new Error(`GET ${path}: ${res.status}`);
      return res.json();
    },
    /** Polls a path until `done(value)` holds or `timeoutMs` passes; gives the last value read. */
    async waitForValue(path, done, timeoutMs = HANG_LIMIT_MS) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const value = await this.getValue(path);
        if (done(value) || Date.now() > end) return value;
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    /** Replaces the value at a path over REST. */
    async setValue(path, value) {
      const res = await fetch(rest(path), { method: 'PUT', body: JSON.stringify(value) });
      if (!res.ok) throw new Error(`PUT ${path}: ${res.status}`);
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    },
  };
}
