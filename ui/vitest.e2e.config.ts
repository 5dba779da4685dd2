import { defineConfig } from 'vitest/config';

// Browser end-to-end: Debian chromium driven by playwright-core against `vite preview`.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['./e2e/global-setup.ts'],
    // Bounds that only a hang reaches; each wait inside a test has its own (HANG_LIMIT_MS).
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
