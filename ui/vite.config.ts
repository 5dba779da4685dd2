import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { workerEntries } from './src/preview/workerEntries.js';
import { ocrEngineFiles } from './src/import/ocrEngineFiles';
import { IDENTITY_SCRIPT_PLACEHOLDER, identityScriptOrigin } from './src/config/identityScript';

// The page's policy names the one outside script origin it allows: that of the configured
// identity-services host (VITE_GOOGLE_ACCOUNTS_URL, by default the real one), nothing wider.
function identityScriptPolicy(): Plugin {
  let origin = identityScriptOrigin(undefined);
  return {
    name: 'identity-script-policy',
    configResolved(config) {
      origin = identityScriptOrigin(config.env.VITE_GOOGLE_ACCOUNTS_URL as string | undefined);
    },
    transformIndexHtml: (html) => html.replaceAll(IDENTITY_SCRIPT_PLACEHOLDER, origin),
  };
}

// The preview's rendering worker is started by an entry of its own, a small script that the start
// page runs before the page's own code: the worker then loads while that code is fetched and
// compiled, instead of after. (The page's code imports the same module and takes the worker.)
const EARLY_ENTRY = 'early';
function earlyWorkerScript(): Plugin {
  return {
    name: 'early-worker-script',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { filename, bundle }) {
        if (!filename.endsWith('index.html') || !bundle) return html;
        const early = Object.values(bundle).find((chunk) => chunk.type === 'chunk' && chunk.isEntry && chunk.name === EARLY_ENTRY);
        if (!early) throw new Error('the early worker entry is missing from the build');
        // Before the page's own script, which runs after it (module scripts run in order), and
        // after the page's policy, which it is held to.
        const page = html.search(/<script type="module"[^>]*src="[^"]*index-/);
        if (page < 0) throw new Error("the start page's script is missing from the build");
        return `${html.slice(0, page)}<script type="module" crossorigin src="./${early.fileName}"></script>\n    ${html.slice(page)}`;
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), ocrEngineFiles(), identityScriptPolicy(), earlyWorkerScript()],
  // Relative asset paths: the same build is served from rizu://localhost/ and from vite preview.
  base: './',
  envPrefix: ['VITE_', 'APP_'],
  // The preview's rendering worker has no DOM: its packages resolve to their DOM-free builds.
  worker: { format: 'es', plugins: () => [workerEntries()] },
  server: { port: 3024, strictPort: true },
  build: {
    outDir: 'dist',
    chunkSizeWarningLimit: 4096,
    sourcemap: false,
    // No preload links: the start page's modules arrive through its own imports, and a dialog's
    // chunks when it first opens, so the web view never holds a preloaded file it does not use.
    modulePreload: false,
    // The OneDrive sign-in pop-up lands on a page of its own, served beside index.html.
    rollupOptions: { input: { index: 'index.html', [EARLY_ENTRY]: 'src/preview/earlyWorker.ts', onedrive: 'onedrive-oauth-callback.html' } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test-setup.ts'],
    // The default theme sheet is read as text (custom themes fall back to its values).
    css: { include: [/themes\/default\.css/] },
    // Bounds that only a hang reaches: some tests render whole documents or drive the system git,
    // and a busy machine makes that many times slower than a quiet one.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
