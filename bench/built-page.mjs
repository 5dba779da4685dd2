// Builds one test page of the interface (an .html file under ui/) for production, serves it on
// 127.0.0.1 and opens it in headless chromium, for benchmarks that need a real browser.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../ui');
const requireUi = createRequire(path.join(ui, 'package.json'));
const { chromium } = requireUi('playwright-core');
const vite = await import(pathToFileURL(path.join(ui, 'node_modules/vite/dist/node/index.js')).href);
const { workerEntries } = await import(pathToFileURL(path.join(ui, 'src/preview/workerEntries.js')).href);

/**
 * Helpers the benchmarks' page functions share, as `window.benchPage`:
 * - `until(done)` resolves with the time once `done()` holds, checked every frame;
 * - `nothingWaitsInView(preview)`: no placeholder of a run not yet rendered is in the preview's view.
 */
function pageHelpers() {
  window.benchPage = {
    until: (done) => new Promise((resolve) => {
      const check = () => (done() ? resolve(performance.now()) : requestAnimationFrame(check));
      check();
    }),
    nothingWaitsInView: (preview) => {
      const box = preview.getBoundingClientRect();
      return ![...preview.querySelectorAll('.preview-pending')].some((p) => {
        const r = p.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
    },
  };
}

/**
 * Runs `body(page)` against the built page `pagePath` (relative to ui/) once `ready` (a function
 * run in the page) returns true there, and cleans up afterwards. The pages forbid evaluating script
 * text, so `ready` must be a function, not a string.
 */
export async function withBuiltPage(pagePath, ready, body) {
  const outDir = mkdtempSync(path.join(tmpdir(), 'bench-page-'));
  const configFile = path.join(ui, 'vite.config.ts');
  let server;
  let browser;
  try {
    await vite.build({
      root: ui,
      configFile,
      logLevel: 'error',
      worker: { format: 'es', plugins: () => [workerEntries()] },
      build: { outDir, emptyOutDir: true, rollupOptions: { input: path.join(ui, pagePath) } },
    });
    server = await vite.preview({
      root: ui,
      configFile,
      logLevel: 'error',
      build: { outDir },
      preview: { host: '127.0.0.1', port: 4392, strictPort: false },
    });
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
      headless: true,
      timeout: 30_000,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    const page = await browser.newPage();
    page.setDefaultTimeout(600_000);
    await page.addInitScript(pageHelpers);
    page.on('console', (m) => { if (m.type() === 'error') console.error('[page]', m.text()); });
    await page.goto(server.resolvedUrls.local[0] + pagePath, { timeout: 30_000 });
    if (typeof ready !== 'function') throw new TypeError('withBuiltPage: ready must be a function');
    await page.waitForFunction(ready);
    return await body(page);
  } finally {
    await browser?.close();
    await server?.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
