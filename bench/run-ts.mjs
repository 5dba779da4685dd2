// Runs one of the benchmarks' TypeScript scripts through the interface's own Vite, whose module
// runner compiles TypeScript the way the tests see it. Run from ui/ (where Vite is installed):
//   node ../bench/run-ts.mjs <script.ts> [-- args...]
// The script sees its own path and its arguments in process.argv, as a script run by node does.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [script, ...rest] = process.argv.slice(2);
if (!script) {
  console.error('usage: node ../bench/run-ts.mjs <script.ts> [-- args...]');
  process.exit(2);
}
const args = rest[0] === '--' ? rest.slice(1) : rest;
const file = path.resolve(script);
process.argv = [process.argv[0], file, ...args];
const vite = await import(pathToFileURL(createRequire(path.join(process.cwd(), 'package.json')).resolve('vite')).href);
// The scripts live beside ui/, not in it: the packages they name are found through a link to
// ui/'s packages in their own folder (left in place; ignored by git).
const link = path.join(path.dirname(file), 'node_modules');
if (!file.startsWith(process.cwd() + path.sep) && !fs.existsSync(link)) fs.symlinkSync(path.join(process.cwd(), 'node_modules'), link);
// The scripts and the test helpers they share use CommonJS's __dirname and __filename, which the
// tests' runner gives every module: here each module gets them from its own place.
const commonNames = {
  name: 'common-names',
  transform(code, id) {
    if (id.includes('/node_modules/') || !/\b__(dirname|filename)\b/.test(code)) return null;
    return { code: `const __dirname = import.meta.dirname, __filename = import.meta.filename;\n${code}`, map: null };
  },
};
await vite.runnerImport(file, { configFile: false, root: process.cwd(), logLevel: 'error', plugins: [commonNames] });
