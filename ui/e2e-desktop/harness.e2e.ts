// The desktop harness itself: a crash of the program is never silent.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import { expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

it('fails a test during which the program dies of a crash, naming the test and the signal', async () => {
  const ui = path.join(__dirname, '..');
  // A test run of its own (the worker here keeps answering its runner meanwhile).
  const run = spawn(
    process.execPath,
    [path.join(ui, 'node_modules', 'vitest', 'vitest.mjs'), 'run', '--config', 'vitest.desktop.config.ts'],
    {
      cwd: ui,
      env: { ...process.env, RIZU_DESKTOP_TESTS: 'e2e-desktop/harness-crash.fixture.ts', CI: '1', NO_COLOR: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: 2 * HANG_LIMIT_MS,
    },
  );
  let output = '';
  run.stdout.on('data', (d: Buffer) => (output += d.toString()));
  run.stderr.on('data', (d: Buffer) => (output += d.toString()));
  const [status] = (await once(run, 'exit')) as [number | null];
  expect(output).toContain('the program died of SIGSEGV during "a test whose program crashes"');
  expect(output).toMatch(/Tests {2}1 failed \(1\)/);
  expect(status, output).toBe(1);
}, 3 * HANG_LIMIT_MS);
