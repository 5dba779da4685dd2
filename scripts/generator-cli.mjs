// The command line the data generators share: read a source file, build the output text, and
// write it or (with --check) compare it with the committed file.
//
//   node scripts/gen-<name>.mjs <source.md> [--out <file>] [--check]

import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

/**
 * Runs a generator: `build(sourceText)` returns the output text or throws with the reason.
 * `envVar` names a variable that may give the source instead of the argument; `sourceWord` is how
 * the --check failure names the source. Returns the exit code.
 */
export function runGenerator(
  argv,
  { name, defaultOut, build, envVar, sourceHelp = 'a Markdown file holding the texts', sourceWord = 'the source' },
) {
  const args = argv.slice(2);
  const check = args.includes('--check');
  const outAt = args.indexOf('--out');
  const out = outAt >= 0 ? resolve(args[outAt + 1] ?? '') : defaultOut;
  const source = args.find((a, i) => !a.startsWith('--') && (outAt < 0 || i !== outAt + 1)) ?? (envVar ? process.env[envVar] : undefined);
  if (!source) {
    console.error(
      `usage: node scripts/${name}.mjs <source.md> [--out <file>] [--check]\n` +
        `  <source.md>  ${sourceHelp}${envVar ? ` (or set ${envVar})` : ''}`,
    );
    return 2;
  }
  let text;
  try {
    text = build(readFileSync(source, 'utf8'));
  } catch (err) {
    console.error(`${name}: ${err instanceof Error ? err.message : String(err)}`);
    return 1;
  }
  if (check) {
    let current = '';
    try {
      current = readFileSync(out, 'utf8');
    } catch {
      /* a missing file differs */
    }
    if (current !== text) {
      console.error(`${name}: ${out} differs from ${sourceWord}; run without --check`);
      return 1;
    }
    console.log(`${name}: ${out} is up to date`);
    return 0;
  }
  writeFileSync(out, text);
  console.log(`${name}: wrote ${out}`);
  return 0;
}
