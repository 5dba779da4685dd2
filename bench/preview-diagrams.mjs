#!/usr/bin/env node
// Diagrams at scale: a 1 MB mixed document holding 200 Mermaid diagrams and 800 formulas, in
// the preview-only view of the harness page (headless chromium). Prints how many diagrams are
// drawn a few seconds after the document is shown (only those near the visible part should be),
// and the figures of edits typed meanwhile: keystroke to updated preview and the longest
// main-thread task, median and p95. Runs of blocks far from the view are not in the page (they
// stand as placeholders): "whole shown" is when the last step of the text is in the page, seen by
// the footnote section built from its end. Last, a jump to the middle of the preview: until the
// blocks in view are in the page, and until a diagram not drawn yet, scrolled into view, is drawn.
//   node bench/preview-diagrams.mjs [--edits N]
import { median, withBuiltPage } from './built-page.mjs';

const editsArg = process.argv.indexOf('--edits');
const EDITS = editsArg > 0 ? Number(process.argv[editsArg + 1]) : 15;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(0.95 * xs.length))];
const ms = (x) => `${x.toFixed(1).padStart(7)} ms`;

await withBuiltPage('src/preview/harness/preview.html', () => window.previewHarness !== undefined, async (page) => {
  const figures = await page.evaluate(async (n) => {
    const h = window.previewHarness;
    h.setView(true);
    const diagram = (i) => `\n\n\`\`\`mermaid\ngraph TD\n  A${i}[Start ${i}] --> B${i}{Check}\n  B${i} -->|yes| C${i}[Done]\n  B${i} -->|no| A${i}\n\`\`\`\n\n`;
    const formulas = (i) => `Formulas $x_${i}^2$, $\\frac{${i}}{2}$, $\\sqrt{${i}}$ and $\\sum_{k=0}^{${i}} k$.\n\n`;
    const base = h.sampleDocument(900 * 1024);
    const parts = base.split('\n## ');
    const doc = parts.map((p, i) => (i === 0 ? p : `\n## ${p}${i % Math.ceil(parts.length / 200) === 1 ? diagram(i) : ''}${i % Math.ceil(parts.length / 800) === 0 ? formulas(i) : ''}`)).join('');
    const preview = document.getElementById('preview-content');
    const [top, whole] = await h.timeMarkers(doc, ['Sample document', 'Footnote 6 text.']);
    const total = doc.split('```mermaid').length - 1;
    const inPage = preview.querySelectorAll('.mermaid').length;
    await new Promise((r) => setTimeout(r, 4000));
    const drawnAfter = preview.querySelectorAll('.mermaid[data-processed]').length;
    const at = doc.indexOf('Some paragraph text', 1000);
    const edits = [];
    for (let i = 0; i < n; i++) {
      const marker = `edit${i}x`;
      edits.push(await h.timeEdit(doc.slice(0, at) + marker + ' ' + doc.slice(at), marker));
      await new Promise((r) => setTimeout(r, 150));
    }
    const { until } = window.benchPage;
    const view = () => preview.getBoundingClientRect();
    const inView = () => window.benchPage.nothingWaitsInView(preview);
    // A jump to the middle of the preview: until no placeholder is left in view.
    const jumped = performance.now();
    preview.scrollTop = (preview.scrollHeight - preview.clientHeight) / 2;
    const mountedIn = (await until(inView)) - jumped;
    await new Promise((r) => setTimeout(r, 1000));
    // The first diagram below the view not drawn yet, scrolled to the top of the view: it is drawn
    // (with those near it), few others.
    const next = [...preview.querySelectorAll('.mermaid:not([data-processed])')].find((e) => e.getBoundingClientRect().top >= view().top);
    let drawnIn = NaN;
    if (next) {
      const scrolled = performance.now();
      preview.scrollTop += next.getBoundingClientRect().top - view().top;
      drawnIn = (await until(() => next.hasAttribute('data-processed') && next.querySelector('svg') !== null)) - scrolled;
    }
    const drawnScrolled = preview.querySelectorAll('.mermaid[data-processed]').length;
    return { size: doc.length, top, whole, total, inPage, drawnAfter, drawnScrolled, mountedIn, drawnIn, edits };
  }, EDITS);
  const toPreview = figures.edits.map((e) => e.toPreview);
  const longest = figures.edits.map((e) => e.longestTask);
  console.log(`diagrams at scale: ${(figures.size / 1024).toFixed(0)} KB, ${figures.total} Mermaid diagrams; top shown ${ms(figures.top)}, whole document in the page (last step) ${ms(figures.whole)}`);
  console.log(`  diagrams drawn 4 s after the document was shown: ${figures.drawnAfter} of ${figures.total} (${figures.inPage} in the page)`);
  console.log(`  jump to the middle: blocks in view in the page after ${figures.mountedIn.toFixed(0)} ms; the next diagram not drawn yet, scrolled into view, drawn (its picture in the page) after ${figures.drawnIn.toFixed(0)} ms; drawn diagrams in the page: ${figures.drawnScrolled}`);
  console.log(`  keystroke to preview        median ${ms(median(toPreview))}  p95 ${ms(p95(toPreview))}`);
  console.log(`  longest main-thread task    median ${ms(median(longest))}  p95 ${ms(p95(longest))}`);
});
