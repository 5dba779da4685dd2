import { defineConfig } from 'vitest/config';

// Desktop end-to-end: the real program under Xvfb, driven by WebKitWebDriver.
export default defineConfig({
  test: {
    environment: 'node',
    // RIZU_DESKTOP_TESTS: other files, for a test of the harness that runs a fixture of its own.
    include: [process.env.RIZU_DESKTOP_TESTS ?? 'e2e-desktop/**/*.e2e.ts'],
    // A test during which the program crashes fails (the harness records how the program ended).
    setupFiles: ['e2e-desktop/crash-watch.ts'],
    // Bounds that only a hang reaches; each wait inside a test has its own (HANG_LIMIT_MS).
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
