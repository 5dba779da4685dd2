// Command-line run of the differential check (bench/preview-diff.sh):
//   npx vite-node src/preview/harness/diffRun.ts -- [--seed N] [--seconds S] [--edits E]
// Prints the number of cases and of differences, and the first differences, shrunk.
import { runDifferential, shrink } from './differential';

const arg = (name: string, fallback: number) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const seed = arg('seed', Date.now() % 100000);
const seconds = arg('seconds', 60);
const edits = arg('edits', 20);
const show = arg('show', 5);

console.warn = () => {};
const started = Date.now();
const report = await runDifferential({ seed, documents: Number.MAX_SAFE_INTEGER, edits, budgetMs: seconds * 1000 });
const took = ((Date.now() - started) / 1000).toFixed(1);
console.log(`preview differential: seed ${seed}, ${report.cases} cases in ${took} s, ${report.differences.length} differences`);
const seen = new Set<string>();
for (const d of report.differences) {
  if (seen.size >= show) break;
  const small = shrink(d.text);
  if (seen.has(small)) continue;
  seen.add(small);
  const fresh = small !== d.text || d.previous === null ? 'fresh render' : 'after an edit, not on a fresh render';
  console.log(`- ${JSON.stringify(small)} (${fresh})`);
  if (small === d.text && d.previous !== null) console.log(`  previous text: ${JSON.stringify(d.previous)}`);
}
process.exitCode = report.differences.length > 0 ? 1 : 0;
