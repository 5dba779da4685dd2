import os from 'node:os';
import { defineConfig } from 'vitest/config';

// Desktop end-to-end: the real program driven by WebKitWebDriver. Files run side by side, each in
// a process of its own with an Xvfb display of its own (e2e-desktop/own-screen.ts) and a data home
// of its own per program started (launchDesktop), so that trusted input never crosses files.
// DESKTOP_WORKERS sets how many at once.
const workers = Number(process.env.DESKTOP_WORKERS) || Math.max(1, Math.min(4, os.availableParallelism() - 2));

export default defineConfig({
  test: {
    environment: 'node',
    // RIZU_DESKTOP_TESTS: other files, for a test of the harness that runs a fixture of its own.
    include: [process.env.RIZU_DESKTOP_TESTS ?? 'e2e-desktop/**/*.e2e.ts'],
    // Each file on a display of its own; a test during which the program crashes fails (the
    // harness records how the program ended).
    setupFiles: ['./e2e-desktop/own-screen.ts', './e2e-desktop/crash-watch.ts'],
    pool: 'forks',
    maxWorkers: workers,
    // Bounds that only a hang reaches; each wait inside a test has its own (HANG_LIMIT_MS).
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
