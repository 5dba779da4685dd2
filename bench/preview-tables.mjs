#!/usr/bin/env node
// Large tables in the preview: from the text set to the whole table shown (its last row and the
// paragraph after it in the page, and a frame painted), for plain tables of 1,000, 10,000 and
// 20,000 rows, median and p95, in headless chromium against a production build of the preview's
// test page. Each run renders a table the preview has not seen (its header differs), after an
// empty text.
// BASELINE_TREE=<a worktree of an earlier commit, its ui/node_modules installed> adds that tree's
// figures beside these, its runs taking turns with these so that both share the machine's load.
//   node bench/preview-tables.mjs [--runs N] [--rows 1000,10000,20000]
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { median } from './built-page.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(arg('--runs', 5));
const ROWS = arg('--rows', '1000,10000,20000').split(',').map(Number);
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(0.95 * xs.length))];
const here = path.dirname(fileURLToPath(import.meta.url));
const baseline = process.env.BASELINE_TREE ? path.resolve(process.env.BASELINE_TREE) : null;

const PAGE = 'src/preview/harness/preview.html';
const ready = () => window.previewHarness !== undefined;

/** One render of a table of `rows` rows, headed by `tag`, in the page: ms until it is all shown. */
function timeTable([rows, tag]) {
  const h = window.previewHarness;
  const preview = document.getElementById('preview-content');
  const lines = [`| id ${tag} | name | amount | status |`, '|---:|:-----|-------:|--------|'];
  for (let i = 1; i <= rows; i++) lines.push(`| ${i} | item ${i} | ${(i * 37) % 1000}.${i % 100} | ok |`);
  const text = `Before the table\n\n${lines.join('\n')}\n\nAfter the table\n`;
  const lastCell = `item ${rows}`;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
  return (async () => {
    h.setText('');
    await window.benchPage.until(() => !preview.textContent.includes('Before the table'));
    await frame();
    const start = performance.now();
    h.setText(text);
    let leftOut = false;
    await window.benchPage.until(() => {
      leftOut = preview.querySelector('.preview-limits') !== null;
      const rowsShown = preview.querySelectorAll('tbody > tr');
      const last = rowsShown[rowsShown.length - 1];
      return leftOut || (preview.textContent.includes('After the table') && last?.textContent.includes(lastCell));
    });
    // Laid out and painted.
    void preview.scrollHeight;
    await frame();
    return { ms: performance.now() - start, leftOut };
  })();
}

async function pageOf(tree, body) {
  const { withBuiltPage } = await import(pathToFileURL(path.join(tree, 'bench/built-page.mjs')).href);
  return withBuiltPage(PAGE, ready, body);
}

const trees = baseline ? [['before', baseline], ['now', path.resolve(here, '..')]] : [['now', path.resolve(here, '..')]];

// Pages of every tree are open at once; runs take turns between them.
async function withPages(list, body, pages = []) {
  if (list.length === 0) return body(pages);
  const [[name, tree], ...rest] = list;
  return pageOf(tree, (page) => withPages(rest, body, [...pages, { name, page }]));
}

const fmt = (x) => `${(x / 1000).toFixed(2).padStart(6)} s`;

await withPages(trees, async (pages) => {
  console.log(`large tables, text to whole table shown, ${RUNS} runs each${baseline ? `; before = ${baseline}` : ''}`);
  for (const { page } of pages) await page.evaluate(timeTable, [200, 'warm']);
  for (const rows of ROWS) {
    const figures = new Map(pages.map(({ name }) => [name, { times: [], leftOut: 0 }]));
    for (let run = 0; run < RUNS; run++) {
      for (const { name, page } of pages) {
        const { ms, leftOut } = await page.evaluate(timeTable, [rows, `${name}${run}`]);
        const f = figures.get(name);
        f.times.push(ms);
        if (leftOut) f.leftOut++;
      }
    }
    for (const [name, { times, leftOut }] of figures) {
      const note = leftOut > 0 ? `  (${leftOut} of ${RUNS} left out by the time budget)` : '';
      console.log(`${String(rows).padStart(6)} rows  ${name.padEnd(6)}  median ${fmt(median(times))}  p95 ${fmt(p95(times))}${note}`);
    }
  }
});
