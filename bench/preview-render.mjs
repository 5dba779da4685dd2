#!/usr/bin/env node
// Time of one full preview render on the main thread (parse, transforms, React render, commit and
// layout) of a realistic mixed document at 10 KB, 100 KB and 1 MB, in headless chromium against a
// production build: the baseline that the incremental preview (preview-incremental.mjs) beats.
//   node bench/preview-render.mjs [--runs N]
import { median, withBuiltPage } from './built-page.mjs';

const SIZES = [10 * 1024, 100 * 1024, 1024 * 1024];
const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 5;

await withBuiltPage('src/preview/harness/preview.html', () => window.previewHarness !== undefined, async (page) => {
  console.log(`full preview render, median of ${RUNS} runs (1 MB: one run)`);
  for (const size of SIZES) {
    const runs = size >= 1024 * 1024 ? 1 : RUNS;
    const times = await page.evaluate(
      ([s, n]) => {
        const h = window.previewHarness;
        const text = h.sampleDocument(s);
        const out = [];
        for (let i = 0; i < n; i++) out.push(h.timeFullRender(text + `\n\nrun ${i}\n`));
        return out;
      },
      [size, runs],
    );
    console.log(`${String(size / 1024).padStart(5)} KB  ${median(times).toFixed(0).padStart(7)} ms`);
  }
});
