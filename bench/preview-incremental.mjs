#!/usr/bin/env node
// The incremental preview (rendering in a worker, by blocks) on a realistic mixed document:
// - main-thread time per keystroke at 100 KB and 1 MB with the preview visible (budget 16 ms),
//   in the preview-only view so that the editor pane's own cost is left out:
//   the keystroke's own handling, and the longest main-thread task until the preview is updated;
// - time from the last keystroke to the updated preview for an edit inside one block
//   (budget 50 ms at 100 KB, 200 ms at 1 MB);
// - the first render: until the top of the document shows, and until all of it shows.
//   node bench/preview-incremental.mjs [--edits N]
import { median, withBuiltPage } from './built-page.mjs';

const editsArg = process.argv.indexOf('--edits');
const EDITS = editsArg > 0 ? Number(process.argv[editsArg + 1]) : 15;
const CASES = [
  { size: 100 * 1024, toPreviewBudget: 50 },
  { size: 1024 * 1024, toPreviewBudget: 200 },
];
const KEYSTROKE_BUDGET = 16;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(0.95 * xs.length))];
const ms = (x) => `${x.toFixed(1).padStart(7)} ms`;

let failed = false;
await withBuiltPage('src/preview/harness/preview.html', 'window.previewHarness !== undefined', async (page) => {
  console.log(`incremental preview, ${EDITS} single-character edits inside one paragraph per size`);
  for (const { size, toPreviewBudget } of CASES) {
    const figures = await page.evaluate(
      async ([s, n]) => {
        const h = window.previewHarness;
        // Preview-only view: the figures are the preview's own (the editor pane has its benchmark).
        h.setView(true);
        const doc = h.sampleDocument(s);
        // The paragraph edited: one in the middle of the document.
        const at = doc.indexOf('Some paragraph text', doc.length / 2);
        // The first render: until the top shows, and until the end shows.
        // (The notes section comes from definitions at the very end of the text.)
        const [top, whole] = await h.timeMarkers(doc, ['Sample document', 'Footnote 6 text.']);
        const first = { top, whole };
        // Let the first layout and paint of the whole document finish before editing.
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300))));
        const edits = [];
        for (let i = 0; i < n; i++) {
          const marker = `edit${i}x`;
          const text = doc.slice(0, at) + marker + ' ' + doc.slice(at);
          edits.push(await h.timeEdit(text, marker));
          await new Promise((r) => setTimeout(r, 100));
        }
        return { first, edits };
      },
      [size, EDITS],
    );
    const keystroke = figures.edits.map((e) => e.keystroke);
    const longest = figures.edits.map((e) => e.longestTask);
    const toPreview = figures.edits.map((e) => e.toPreview);
    const okKey = p95(longest) < KEYSTROKE_BUDGET;
    const okPreview = median(toPreview) < toPreviewBudget;
    failed ||= !okKey || !okPreview;
    const kb = `${String(size / 1024).padStart(5)} KB`;
    console.log(`${kb}  first render: top shown      ${ms(figures.first.top)}  whole document shown ${ms(figures.first.whole)}`);
    console.log(`${kb}  keystroke main thread  median ${ms(median(keystroke))}  p95 ${ms(p95(keystroke))}`);
    console.log(`${kb}  longest main-thread task  median ${ms(median(longest))}  p95 ${ms(p95(longest))}  budget ${KEYSTROKE_BUDGET} ms ${okKey ? 'ok' : 'OVER BUDGET'}`);
    console.log(`${kb}  keystroke to preview   median ${ms(median(toPreview))}  p95 ${ms(p95(toPreview))}  budget ${toPreviewBudget} ms ${okPreview ? 'ok' : 'OVER BUDGET'}`);
  }
});
process.exitCode = failed ? 1 : 0;
