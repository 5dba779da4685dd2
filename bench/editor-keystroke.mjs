#!/usr/bin/env node
// Main-thread time of one keystroke in the editor pane on documents of 10 KB, 100 KB and 1 MB:
// a typed character, Enter continuing a list and "|" re-formatting a table row, in headless
// chromium against a production build of ui/src/editor/harness/keystroke.html.
// "app" is the key handler plus the editing surface's update and the text reaching the application
// state (budget: under 16 ms, p95); "browser" is the surface's own insertion of a typed character,
// part of "app", printed beside it for scale. Typing as the real window paints it is measured by
// bench/editor-window.sh.
//   node bench/editor-keystroke.mjs [--count N]
import { median, withBuiltPage } from './built-page.mjs';

const BUDGET_MS = 16;
const SIZES = [10 * 1024, 100 * 1024, 1024 * 1024];
const countArg = process.argv.indexOf('--count');
const COUNT = countArg > 0 ? Number(process.argv[countArg + 1]) : 30;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(0.95 * xs.length))];
const ms = (x) => x.toFixed(1).padStart(7);

let failed = false;
await withBuiltPage('src/editor/harness/keystroke.html', () => typeof window.runKeystrokeBench === 'function', async (page) => {
  console.log(`editor keystroke, ${COUNT} keystrokes per case; budget ${BUDGET_MS} ms for the app (p95)`);
  console.log('document  key       app median    p95    max | browser median    p95 | verdict');
  for (const size of SIZES) {
    const { length, results } = await page.evaluate(([s, c]) => window.runKeystrokeBench(s, c), [size, COUNT]);
    for (const r of results) {
      const ok = p95(r.app) < BUDGET_MS;
      failed ||= !ok;
      console.log(
        `${(length / 1024).toFixed(0).padStart(5)} KB  ${r.kind.padEnd(5)}   ` +
          `${ms(median(r.app))} ${ms(p95(r.app))} ${ms(Math.max(...r.app))} |` +
          `${ms(median(r.browser))} ${ms(p95(r.browser))} | ${ok ? 'ok' : 'OVER BUDGET'}`,
      );
    }
  }
});
process.exitCode = failed ? 1 : 0;
