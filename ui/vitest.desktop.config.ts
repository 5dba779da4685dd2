import { defineConfig } from 'vitest/config';

// Desktop end-to-end: the real program under Xvfb, driven by WebKitWebDriver.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e-desktop/**/*.e2e.ts'],
    // Bounds that only a hang reaches; each wait inside a test has its own (HANG_LIMIT_MS).
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
