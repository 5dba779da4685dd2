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

export default defineConfig({
  plugins: [react(), ocrEngineFiles(), identityScriptPolicy()],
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
    rollupOptions: { input: { index: 'index.html', onedrive: 'onedrive-oauth-callback.html' } },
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
