#!/usr/bin/env node
// The preview's rendering worker on its own, in Node, before and after: the worker module of a
// base revision (default: the one before the worker's memory work) beside the one in the tree.
// Each measurement runs in a fresh process that loads only the worker (bundled as the browser
// gets it, split into the same lazy parts), answers its messages like the page does (each reply
// structured-cloned), and is run alternately for both versions so machine load falls on both.
//   node bench/preview-worker.mjs [--base REV] [--runs N] [--memory-runs N]
// Prints, median (p95) over the runs:
// - heap of the worker's realm after garbage collection: loaded, after the first render of a
//   1 MB document (the one bench/startup.sh makes, and a mixed one with math and footnotes),
//   and after five edits;
// - first render of a 100 KB document: loading the module, the first step (the top of the
//   document) answered, the whole document answered (times from the start of loading);
// - the size of the worker bundle: what loads at start and what loads only when needed.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startupDocument } from './startup-document.mjs';

const here = fileURLToPath(import.meta.url);
const root = path.resolve(path.dirname(here), '..');
const ui = path.join(root, 'ui');

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};

// ---------------------------------------------------------------------------------------------
// In the measuring process: the worker module loaded as in a worker, `self` standing in.

async function child() {
  const [bundleDir, task] = process.argv.slice(3);
  // The worker's global scope, which the pipeline looks for to load its large parts on demand.
  globalThis.WorkerGlobalScope = function WorkerGlobalScope() {};
  const started = performance.now();
  let onReply = () => {};
  globalThis.self = {
    postMessage(reply) {
      // What the page receives is a structured clone (the page's, let go of here).
      structuredClone(reply);
      onReply();
    },
    onmessage: null,
  };
  const { renderSteps } = await import(pathToFileURL(path.join(bundleDir, 'renderProtocol.js')).href);
  await import(pathToFileURL(path.join(bundleDir, 'previewWorker.js')).href);
  const loaded = performance.now();
  let last = null;
  // Sends a text and resolves once its last step is answered, with the time of each answer.
  const send = (text) =>
    new Promise((resolve) => {
      const count = renderSteps(last, text).length;
      last = text;
      const times = [];
      onReply = () => {
        times.push(performance.now());
        if (times.length === count) resolve(times);
      };
      self.onmessage({ data: { text } });
    });
  const heap = () => {
    for (let i = 0; i < 4; i++) globalThis.gc();
    return process.memoryUsage().heapUsed / 1048576;
  };
  const out = {};
  if (task === 'first') {
    const text = startupDocument(100 * 1024);
    const times = await send(text);
    Object.assign(out, { load: loaded - started, first: times[0] - started, whole: times[times.length - 1] - started });
    out.firstSize = renderSteps(null, text)[0].length / 1024;
  } else {
    const size = 1024 * 1024;
    let text = task === 'mixed' ? (await import(pathToFileURL(path.join(bundleDir, 'sampleDocument.js')).href)).sampleDocument(size) : startupDocument(size);
    out.loaded = heap();
    const t0 = performance.now();
    await send(text);
    out.render = performance.now() - t0;
    out.rendered = heap();
    const at = text.indexOf('\n\n', text.length / 2) + 2;
    const edits = [];
    for (let i = 0; i < 5; i++) {
      text = `${text.slice(0, at)}edit${i} ${text.slice(at)}`;
      const t = performance.now();
      await send(text);
      edits.push(performance.now() - t);
    }
    out.edit = edits.reduce((a, b) => a + b) / edits.length;
    out.edited = heap();
  }
  process.stdout.write(JSON.stringify(out));
}

// ---------------------------------------------------------------------------------------------
// The driver

async function bundle(previewDir, outDir) {
  const requireUi = createRequire(path.join(ui, 'package.json'));
  const esbuild = requireUi('esbuild');
  // Workers take the DOM-free builds of these packages (as vite.config.ts arranges).
  const plain = {
    name: 'plain-entries',
    setup(build) {
      build.onResolve({ filter: /^(decode-named-character-reference|hast-util-from-html-isomorphic)$/ }, (a) => ({
        path: createRequire(a.importer).resolve(a.path),
      }));
    },
  };
  const common = { bundle: true, format: 'esm', splitting: true, write: true, logLevel: 'error', plugins: [plain] };
  await esbuild.build({
    ...common,
    entryPoints: {
      previewWorker: path.join(previewDir, 'previewWorker.ts'),
      renderProtocol: path.join(previewDir, 'renderProtocol.ts'),
      sampleDocument: path.join(previewDir, 'harness/sampleDocument.ts'),
    },
    platform: 'node',
    outdir: outDir,
  });
  // Sizes as the browser gets them: minified, the start chunk and the parts loaded on demand.
  const sized = await esbuild.build({
    ...common,
    entryPoints: { previewWorker: path.join(previewDir, 'previewWorker.ts') },
    platform: 'browser',
    minify: true,
    metafile: true,
    outdir: path.join(outDir, 'browser'),
  });
  const outputs = sized.metafile.outputs;
  const entry = Object.keys(outputs).find((f) => outputs[f].entryPoint);
  const atStart = new Set([entry]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const f of atStart) for (const i of outputs[f].imports) if (i.kind === 'import-statement' && !atStart.has(i.path)) atStart.add(i.path), (grew = true);
  }
  let start = 0;
  let lazy = 0;
  for (const [f, o] of Object.entries(outputs)) if (f.endsWith('.js')) (atStart.has(f) ? (start += o.bytes) : (lazy += o.bytes));
  return { start, lazy };
}

function runChild(dir, task) {
  return new Promise((resolve, reject) => {
    const p = spawn(process.execPath, ['--expose-gc', here, '--child', dir, task], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    p.stdout.on('data', (d) => (out += d));
    p.on('exit', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`${task} failed (${code})`))));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(0.95 * xs.length) - 1)];

async function main() {
  const base = arg('--base', '4daddba');
  const runs = Number(arg('--runs', 7));
  const memoryRuns = Number(arg('--memory-runs', 3));
  const work = mkdtempSync(path.join(tmpdir(), 'preview-worker-'));
  try {
    const baseTree = path.join(work, 'base');
    mkdirSync(baseTree);
    execFileSync('bash', ['-c', `git -C "$1" archive "$2" ui/src/preview | tar -x -C "$3"`, '-', root, base, baseTree]);
    symlinkSync(path.join(ui, 'node_modules'), path.join(baseTree, 'ui/node_modules'));
    const versions = [
      { name: `base ${base}`, dir: path.join(work, 'base-out'), src: path.join(baseTree, 'ui/src/preview') },
      { name: 'now', dir: path.join(work, 'now-out'), src: path.join(ui, 'src/preview') },
    ];
    for (const v of versions) v.size = await bundle(v.src, v.dir);
    const results = versions.map(() => ({}));
    const collect = async (task, count) => {
      for (let r = 0; r < count; r++) {
        for (const [i, v] of versions.entries()) {
          const out = await runChild(v.dir, task);
          for (const [k, value] of Object.entries(out)) ((results[i][`${task}.${k}`] ??= [])).push(value);
        }
      }
    };
    await collect('first', runs);
    await collect('startup', memoryRuns);
    await collect('mixed', memoryRuns);

    const cell = (xs, unit, digits) => (xs ? `${median(xs).toFixed(digits)} (${p95(xs).toFixed(digits)}) ${unit}` : '-');
    const rows = [
      ['worker bundle at start (minified)', versions.map((v) => `${(v.size.start / 1024).toFixed(0)} KB`)],
      ['worker bundle loaded when needed', versions.map((v) => `${(v.size.lazy / 1024).toFixed(0)} KB`)],
      [`100 KB: module loaded (${runs} runs)`, results.map((r) => cell(r['first.load'], 'ms', 0))],
      ['100 KB: first step answered', results.map((r) => cell(r['first.first'], 'ms', 0))],
      ['100 KB: size of the first step', results.map((r) => `${median(r['first.firstSize']).toFixed(0)} KB`)],
      ['100 KB: whole document answered', results.map((r) => cell(r['first.whole'], 'ms', 0))],
    ];
    for (const [task, label] of [['startup', '1 MB startup document'], ['mixed', '1 MB mixed document']]) {
      rows.push(
        [`${label}: heap, loaded (${memoryRuns} runs)`, results.map((r) => cell(r[`${task}.loaded`], 'MB', 1))],
        [`${label}: heap after the render`, results.map((r) => cell(r[`${task}.rendered`], 'MB', 1))],
        [`${label}: heap after 5 edits`, results.map((r) => cell(r[`${task}.edited`], 'MB', 1))],
        [`${label}: whole render`, results.map((r) => cell(r[`${task}.render`], 'ms', 0))],
        [`${label}: one edit answered (mean of 5)`, results.map((r) => cell(r[`${task}.edit`], 'ms', 0))],
      );
    }
    console.log('preview worker in Node, median (p95); heap after garbage collection');
    const width = Math.max(...rows.map((r) => r[0].length));
    console.log(`${''.padEnd(width)}  ${versions.map((v) => v.name.padEnd(24)).join('')}`);
    for (const [label, cells] of rows) console.log(`${label.padEnd(width)}  ${cells.map((c) => c.padEnd(24)).join('')}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

if (process.argv[2] === '--child') await child();
else await main();
