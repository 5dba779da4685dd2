#!/usr/bin/env node
// What the interface loads at start when nobody has used anything: builds it for production (or
// takes a built folder), serves it with `vite preview` on 127.0.0.1 and opens the page in headless
// chromium RUNS times (default 3). Prints the scripts and sheets fetched until the network is idle
// with their sizes (largest first), their count and bytes, and the main page's JS heap after a
// garbage collection (median). A feature's heavy code should appear here only once it is used.
//   node bench/start-chunks.mjs [built folder]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../ui');
const { chromium } = createRequire(path.join(ui, 'package.json'))('playwright-core');
const runs = Number(process.env.RUNS ?? 3);
const port = String(process.env.PORT ?? 48_117);

// The folder is taken from where the command was given; vite preview runs in ui/.
let dist = process.argv[2] && path.resolve(process.argv[2]);
let built = null;
if (!dist) {
  built = dist = mkdtempSync(path.join(tmpdir(), 'start-chunks-'));
  const b = spawnSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'error'], { cwd: ui, stdio: 'inherit' });
  if (b.status !== 0) process.exit(1);
}
const server = spawn('npx', ['vite', 'preview', '--host', '127.0.0.1', '--port', port, '--strictPort', '--outDir', dist], {
  cwd: ui,
  stdio: 'ignore',
  detached: true,
});
const base = `http://127.0.0.1:${port}/`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(base)).ok) break;
    } catch {
      // not listening yet
    }
    if (i > 150) throw new Error(`vite preview did not answer at ${base} with ${dist}/index.html`);
    await new Promise((r) => setTimeout(r, 200));
  }
  const heaps = [];
  let files = [];
  for (let r = 0; r < runs; r++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const sizes = new Map();
    page.on('response', (res) => {
      const name = res.url().split('/').pop();
      if (/\.(js|css)$/.test(name)) sizes.set(name, res.body().then((b) => b.length, () => 0));
    });
    await page.goto(base);
    await page.locator('#editor-textarea').waitFor();
    await page.waitForLoadState('networkidle');
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('Performance.enable');
    const { metrics } = await cdp.send('Performance.getMetrics');
    heaps.push(metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1048576);
    files = await Promise.all([...sizes].map(async ([name, size]) => [name, await size]));
    await context.close();
  }
  files.sort((a, b) => b[1] - a[1]);
  for (const [name, size] of files) console.log(`${(size / 1024).toFixed(1).padStart(8)} KB  ${name}`);
  const total = files.reduce((sum, [, size]) => sum + size, 0);
  heaps.sort((a, b) => a - b);
  console.log(`\n${files.length} scripts and sheets, ${(total / 1024).toFixed(0)} KB; JS heap after GC ${heaps[Math.floor(heaps.length / 2)].toFixed(1)} MB (median of ${runs})`);
} finally {
  await browser.close();
  process.kill(-server.pid, 'SIGTERM');
  if (built) rmSync(built, { recursive: true, force: true });
}
