import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { workerEntries } from './src/preview/workerEntries.js';
import { ocrEngineFiles } from './src/import/ocrEngineFiles';

export default defineConfig({
  plugins: [react(), ocrEngineFiles()],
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
    // The OneDrive sign-in pop-up lands on a page of its own, served beside index.html.
    rollupOptions: { input: { index: 'index.html', onedrive: 'onedrive-oauth-callback.html' } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test-setup.ts'],
    // Bounds that only a hang reaches: some tests render whole documents or drive the system git,
    // and a busy machine makes that many times slower than a quiet one.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
