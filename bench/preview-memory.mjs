#!/usr/bin/env node
// Memory of the preview: the harness page (an editor beside the preview, rendering in its
// worker) in headless chromium holds a realistic mixed document of 100 KB and then of 1 MB;
// once the last step of the text is in the page (runs of blocks far from the view stand as
// placeholders, as they do for a user at the top of the document) and a few edits have been made
// near the top, in view, the PSS of the browser's process tree is printed, with the page's
// JavaScript heap.
//   node bench/preview-memory.mjs
import { readFileSync, readdirSync } from 'node:fs';
import { withBuiltPage } from './built-page.mjs';

function treePss(root) {
  const children = (pid) => {
    try {
      return readdirSync(`/proc/${pid}/task`).flatMap((t) =>
        readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number),
      );
    } catch {
      return [];
    }
  };
  let total = 0;
  for (let pids = [root]; pids.length > 0; pids = pids.flatMap(children)) {
    for (const pid of pids) {
      try {
        total += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      } catch {
        // gone meanwhile
      }
    }
  }
  return total / 1024;
}

const settle = (page, ms) => page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);

await withBuiltPage('src/preview/harness/preview.html', () => window.previewHarness !== undefined, async (page) => {
  // The browser is a child process of this one.
  const browserPid = readdirSync(`/proc/${process.pid}/task`)
    .flatMap((t) => readFileSync(`/proc/${process.pid}/task/${t}/children`, 'utf8').split(/\s+/).filter(Boolean))
    .find((pid) => /chrom/i.test(readFileSync(`/proc/${pid}/cmdline`, 'utf8')));
  const base = treePss(browserPid);
  console.log(`preview memory (PSS of the headless browser's process tree; empty page ${base.toFixed(0)} MB)`);
  for (const size of [100 * 1024, 1024 * 1024]) {
    const { heap, runs, waiting } = await page.evaluate(async (s) => {
      const h = window.previewHarness;
      const doc = h.sampleDocument(s);
      const preview = document.getElementById('preview-content');
      // The previous size's document goes first: its notes section would pass for this one's.
      h.setText('');
      await new Promise((resolve) => {
        const check = () => (preview.textContent.includes('Footnote 6 text.') ? requestAnimationFrame(check) : resolve());
        check();
      });
      h.setText(doc);
      await new Promise((resolve) => {
        const check = () => preview.textContent.includes('Footnote 6 text.') && resolve();
        new MutationObserver(check).observe(preview, { childList: true, subtree: true });
        check();
      });
      // The first paragraph: in view (the preview follows the editor, which stands at the top).
      const at = doc.indexOf('Some paragraph text');
      for (let i = 0; i < 5; i++) {
        await h.timeEdit(`${doc.slice(0, at)}edit${i}x ${doc.slice(at)}`, `edit${i}x`);
      }
      const runs = preview.querySelectorAll('[data-run]').length;
      const waiting = preview.querySelectorAll('.preview-pending').length;
      return { heap: performance.memory?.usedJSHeapSize, runs, waiting };
    }, size);
    await settle(page, 3000);
    const kb = `${String(size / 1024).padStart(5)} KB`;
    console.log(`${kb}  PSS ${treePss(browserPid).toFixed(0).padStart(6)} MB  page JS heap ${heap ? (heap / 1048576).toFixed(0) : '?'} MB  (${runs - waiting} of ${runs} runs of blocks in the page)`);
  }
});
