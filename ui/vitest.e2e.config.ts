import os from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser end-to-end: Debian chromium driven by playwright-core against `vite preview`. Files run
// side by side, each in a process of its own with a browser of its own (the preview server is
// shared and only read); E2E_WORKERS sets how many at once.
const workers = Number(process.env.E2E_WORKERS) || Math.max(1, Math.min(3, os.availableParallelism() - 2));

export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['./e2e/global-setup.ts'],
    pool: 'forks',
    maxWorkers: workers,
    // Bounds that only a hang reaches; each wait inside a test has its own (HANG_LIMIT_MS).
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
