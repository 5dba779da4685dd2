// @vitest-environment node
// The test runner itself: a test that holds its worker's event loop for over a minute (a long
// render or a synchronous git run on a loaded machine does) passes, and the run ends clean. The
// runner's worker channel must not give up on a call to the main process whose answer the worker
// reads only once its loop is free again.
import { expect, it } from 'vitest';

const HELD_MS = 65_000;

it('passes after holding its worker for longer than a minute', () => {
  const start = Date.now();
  // Blocks the thread without turning the processor: other files keep their share meanwhile.
  const cell = new Int32Array(new SharedArrayBuffer(4));
  while (Date.now() - start < HELD_MS) Atomics.wait(cell, 0, 0, HELD_MS - (Date.now() - start));
  expect(Date.now() - start).toBeGreaterThanOrEqual(HELD_MS);
});
