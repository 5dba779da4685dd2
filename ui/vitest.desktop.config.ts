import { defineConfig } from 'vitest/config';

// Desktop end-to-end: the real program under Xvfb, driven by WebKitWebDriver.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e-desktop/**/*.e2e.ts'],
    testTimeout: 90_000,
    hookTimeout: 90_000,
    fileParallelism: false,
  },
});
