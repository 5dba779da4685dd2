#!/usr/bin/env node
// The incremental preview (rendering in a worker, by blocks) on a realistic mixed document:
// - main-thread time per keystroke at 100 KB and 1 MB with the preview visible (budget 16 ms),
//   in the preview-only view so that the editor pane's own cost is left out:
//   the keystroke's own handling, and the longest main-thread task until the preview is updated;
// - time from the last keystroke to the updated preview for an edit inside one block
//   (budget 50 ms at 100 KB, 200 ms at 1 MB);
// - the first render: until the top of the document shows, and until the whole document has been
//   rendered: the preview puts in the page only the runs of blocks near the view (the others stand
//   as placeholders), so "whole" is when the last step of the text is in the page, seen by the
//   footnote section (built from definitions at the very end of the text, and always in the page);
// - a jump to the end of the blocks: until the last run of blocks is in the page.
// The edits are made in a paragraph in the middle of the document, scrolled into view first.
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
await withBuiltPage('src/preview/harness/preview.html', () => window.previewHarness !== undefined, async (page) => {
  console.log(`incremental preview, ${EDITS} single-character edits inside one paragraph per size`);
  for (const { size, toPreviewBudget } of CASES) {
    const figures = await page.evaluate(
      async ([s, n]) => {
        const h = window.previewHarness;
        // Preview-only view: the figures are the preview's own (the editor pane has its benchmark).
        h.setView(true);
        const doc = h.sampleDocument(s);
        const preview = document.getElementById('preview-content');
        const settle = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300))));
        const { until } = window.benchPage;
        const view = () => preview.getBoundingClientRect();
        // No placeholder in view: the blocks shown are in the page.
        const inView = () => window.benchPage.nothingWaitsInView(preview);
        // The first render: until the top shows, and until the last step of the text is in the page
        // (the notes section comes from definitions at the very end of the text).
        // From an empty preview at its top (the previous size's document is gone).
        h.setText('');
        await until(() => !preview.textContent.includes('Sample document'));
        preview.scrollTop = 0;
        await settle();
        const [top, whole] = await h.timeMarkers(doc, ['Sample document', 'Footnote 6 text.']);
        const runs = preview.querySelectorAll('[data-run]').length;
        const waiting = preview.querySelectorAll('.preview-pending').length;
        await settle();
        // A jump to the end of the blocks (the footnote section below them can be taller than the
        // view): until the last run is in the page, and nothing in view waits.
        const jumped = performance.now();
        const end = preview.querySelector('[data-run-end]');
        preview.scrollTop += end.getBoundingClientRect().top - (view().top + preview.clientHeight / 2);
        const lastRun = () => [...preview.querySelectorAll('[data-run]')].pop();
        const endShown = (await until(() => !lastRun().classList.contains('preview-pending') && inView())) - jumped;
        await settle();
        // The paragraph edited: the one after the first heading below the middle of the preview,
        // scrolled to the top of the view.
        preview.scrollTop = (preview.scrollHeight - preview.clientHeight) / 2;
        await until(inView);
        await settle();
        const heading = [...preview.querySelectorAll('h2')].find((e) => e.getBoundingClientRect().top >= view().top && /^Section \d+$/.test(e.textContent));
        preview.scrollTop += heading.getBoundingClientRect().top - view().top;
        await until(inView);
        await settle();
        const section = heading.textContent;
        const at = doc.indexOf('Some paragraph text', doc.indexOf(`## ${section}\n`));
        const first = { top, whole, endShown, runs, waiting, section, offset: at };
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
    const f = figures.first;
    console.log(`${kb}  first render: top shown      ${ms(f.top)}  whole document in the page (last step, ${f.waiting} of ${f.runs} runs as placeholders) ${ms(f.whole)}`);
    console.log(`${kb}  jump to the end of the blocks: last run shown ${ms(f.endShown)}`);
    console.log(`${kb}  edits in view at ${(f.offset / 1024).toFixed(0)} KB (${f.section})`);
    console.log(`${kb}  keystroke main thread  median ${ms(median(keystroke))}  p95 ${ms(p95(keystroke))}`);
    console.log(`${kb}  longest main-thread task  median ${ms(median(longest))}  p95 ${ms(p95(longest))}  budget ${KEYSTROKE_BUDGET} ms ${okKey ? 'ok' : 'OVER BUDGET'}`);
    console.log(`${kb}  keystroke to preview   median ${ms(median(toPreview))}  p95 ${ms(p95(toPreview))}  budget ${toPreviewBudget} ms ${okPreview ? 'ok' : 'OVER BUDGET'}`);
  }
});
process.exitCode = failed ? 1 : 0;
