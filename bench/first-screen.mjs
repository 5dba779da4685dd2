// What the screen shows at start, read from outside the program: the virtual display's frame
// buffer (Xvfb -fbdir) is sampled every few milliseconds while the program starts with a 100 KB
// document, and the times after launch are found at which the editor's and the preview's panes
// first show what they show at the end, and stay so (see settledAt). Nothing of the program's
// own logging is used, so an earlier build is measured alike.
//   node bench/first-screen.mjs <frame buffer file> <runs> <program> [<baseline>]
import { spawn, execFileSync } from 'node:child_process';
import { openSync, readSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startupDocument } from './startup-document.mjs';

const [fbFile, runsText, ...programs] = process.argv.slice(2);
const runs = Number(runsText);
const WATCH_MS = 4000;
const STEP = 4; // every 4th pixel of every 4th row

const work = mkdtempSync(join(tmpdir(), 'first-screen-'));
const doc = join(work, 'notes.md');
writeFileSync(doc, startupDocument(100 * 1024));

// The frame buffer: an XWD file; its header says where the pixels start and how rows run.
const fd = openSync(fbFile, 'r');
const head = Buffer.alloc(100);
readSync(fd, head, 0, 100, 0);
const word = (i) => head.readUInt32BE(i * 4);
const [headerSize, width, height, bytesPerLine, colours] = [word(0), word(4), word(5), word(12), word(19)];
const pixels = headerSize + colours * 12;
const rows = Math.floor(height / STEP);
const cols = Math.floor(width / STEP);
const line = Buffer.alloc(bytesPerLine);

function sample() {
  const frame = new Uint32Array(rows * cols);
  for (let r = 0; r < rows; r++) {
    readSync(fd, line, 0, bytesPerLine, pixels + r * STEP * bytesPerLine);
    for (let c = 0; c < cols; c++) frame[r * cols + c] = line.readUInt32LE(c * STEP * 4) & 0xffffff;
  }
  return frame;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program's window on the screen (it is the only one): x, y, width, height.
function windowBox() {
  try {
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    const found = tree.split('\n').find((l) => /RizuRazede/.test(l) && /\d+x\d+\+/.test(l));
    const m = found?.match(/(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
    if (m) return { x: Number(m[3]), y: Number(m[4]), w: Number(m[1]), h: Number(m[2]) };
  } catch {
    // no xwininfo: the whole screen
  }
  return { x: 0, y: 0, w: width, h: height };
}

// When the pane in [x0, x1) x [y0, y1) (fractions of the window) first shows what the last frame
// shows and stays so, in ms after launch: at most 3 % of the samples where the last frame has
// ink (anything but the pane's background, its most common colour) differ, and at most 3 % of
// all samples; a pane still empty matches none of the ink.
function settledAt(frames, box, [fx0, fx1, fy0, fy1]) {
  const x0 = Math.floor((box.x + box.w * fx0) / STEP), x1 = Math.floor((box.x + box.w * fx1) / STEP);
  const y0 = Math.floor((box.y + box.h * fy0) / STEP), y1 = Math.floor((box.y + box.h * fy1) / STEP);
  const last = frames.at(-1).frame;
  const counts = new Map();
  for (let r = y0; r < y1; r++) for (let c = x0; c < x1; c++) counts.set(last[r * cols + c], (counts.get(last[r * cols + c]) ?? 0) + 1);
  const background = [...counts].sort((a, b) => b[1] - a[1])[0][0];
  const all = (x1 - x0) * (y1 - y0);
  const ink = all - counts.get(background);
  let at = null;
  for (const { t, frame } of frames) {
    let differ = 0, inkDiffers = 0;
    for (let r = y0; r < y1; r++) {
      for (let c = x0; c < x1; c++) {
        const i = r * cols + c;
        if (frame[i] === last[i]) continue;
        differ++;
        if (last[i] !== background) inkDiffers++;
      }
    }
    if (differ <= all * 0.03 && inkDiffers <= ink * 0.03) at ??= t;
    else at = null;
  }
  return at;
}

// The editor is the left half of the window below its bars, the preview the right half; both
// below where notices stand (top right) and above the bottom banner.
const EDITOR = [0.05, 0.45, 0.2, 0.75];
const PREVIEW = [0.55, 0.95, 0.2, 0.75];

async function oneStart(program) {
  const env = { ...process.env, XDG_DATA_HOME: join(work, 'data'), XDG_CACHE_HOME: join(work, 'cache'), XDG_CONFIG_HOME: join(work, 'config') };
  const start = Date.now();
  const child = spawn(program, [doc], { env, stdio: 'ignore' });
  const frames = [];
  let previous = null;
  while (Date.now() - start < WATCH_MS) {
    const t = Date.now() - start;
    const frame = sample();
    if (!previous || frame.some((v, i) => v !== previous[i])) frames.push({ t, frame });
    previous = frame;
    await sleep(2);
  }
  const box = windowBox();
  child.kill();
  await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  await sleep(300);
  return { editor: settledAt(frames, box, EDITOR), preview: settledAt(frames, box, PREVIEW) };
}

const stats = (values) => {
  const sorted = values.filter((v) => v !== null).sort((a, b) => a - b);
  if (sorted.length === 0) return 'none';
  const p95 = sorted[Math.min(sorted.length, Math.max(1, Math.ceil(sorted.length * 0.95))) - 1];
  return `${sorted[Math.floor((sorted.length - 1) / 2)]} (p95 ${p95})${sorted.length < values.length ? `, ${values.length - sorted.length} never` : ''}`;
};

const names = ['program', 'baseline'];
const results = programs.map(() => ({ editor: [], preview: [] }));
await oneStart(programs[0]); // warm-up: disk cache, fonts, the web-site data folder
for (let r = 1; r <= runs; r++) {
  // Interleaved, so that load on the machine falls on every build alike.
  for (const [i, program] of programs.entries()) {
    const seen = await oneStart(program);
    console.log(`run ${r}, ${names[i]}: editor's text on screen ${seen.editor} ms, preview's first screenful ${seen.preview} ms`);
    results[i].editor.push(seen.editor);
    results[i].preview.push(seen.preview);
  }
}
console.log(`\nms after launch, median (p95) of ${runs} starts, 100 KB document, read from the screen`);
for (const [i] of programs.entries()) {
  console.log(`${names[i].padEnd(9)} editor's text ${stats(results[i].editor).padEnd(24)} preview's first screenful ${stats(results[i].preview)}`);
}
rmSync(work, { recursive: true, force: true });
