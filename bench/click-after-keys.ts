// A click right after typing, in the real window: the time from the click (sent through the X
// server, bench/keylat.c) to the first change the page paints for its press, while the typed keys
// before it are still on their way. Cases, each with the keys typed with no pause before the click:
//   no keys            the click alone
//   keys               four keys
//   open dead key      four keys and a dead key the input method keeps
//   busy 0.3 s         four keys, the page's thread busy 0.3 s from the first (a long layout)
//   busy 2 s           the same, 2 s
// The click acts once the page has handled the keys before it: in the busy cases the figure is
// the busy time plus what the keys and the click take. Prints median and p95 in ms.
// BASELINE=<another build of the program> measures it too, each case right after the program's.
// Then, for each input method (GTK's own, IBus Hangul, Pinyin and US-international dead keys, IBus
// in its synchronous mode, GTK's IBus module with no daemon, fcitx5 Hangul): a few keys it composes
// or takes, then the click, in the program and in a bare web view of the same WebKitGTK under the
// same input method (bench/bareview.c), side by side. The program should stay within 50 ms of the
// bare view's median.
// Run through bench/click-after-keys.sh. No budget is asserted: the figures are for reading.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchDesktop, PROGRAM, waitForPage } from '../ui/e2e-desktop/desktop';
import { ibusWithoutDaemon, startFcitx5, startIbus, type InputMethod } from '../ui/e2e-desktop/ibus';
import { xdotool } from '../ui/e2e-desktop/xinput';

const argv = process.argv.slice(2);
const i = argv.indexOf('--count');
const COUNT = Number(i >= 0 ? argv[i + 1] : '20');
const WARMUP = 2;
const KEYLAT = process.env.RIZU_KEYLAT!;
const BAREVIEW = process.env.RIZU_BAREVIEW!;
const BASELINE = process.env.BASELINE ? path.resolve(process.env.BASELINE) : '';

const ONLY = process.env.CASES ? process.env.CASES.split(',') : null;
const ALL_CASES = [
  { name: 'no keys', keys: '-', busyMs: 0 },
  { name: 'keys', keys: 'space,a,b,c', busyMs: 0 },
  { name: 'open dead key', keys: 'space,a,b,c,dead_acute', busyMs: 0 },
  { name: 'busy 0.3 s', keys: 'space,a,b,c', busyMs: 300 },
  { name: 'busy 2 s', keys: 'space,a,b,c', busyMs: 2000 },
];
const CASES = ONLY ? ALL_CASES.filter((c) => ONLY.includes(c.name)) : ALL_CASES;

const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// The caret must not blink: its blinking would be taken for the press's change.
const config = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-clicks-'));
fs.mkdirSync(path.join(config, 'gtk-3.0'));
fs.writeFileSync(path.join(config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink = false\n');

// The keys and the clicks, timed by keylat: marker and click as screen places.
function keylat(marker: number[], click: number[], keys: string): Promise<string> {
  const args = [...marker, COUNT + WARMUP, 250, 4000, 15000, ...click].map((v) => String(Math.round(Number(v))));
  return new Promise<string>((resolve, reject) => {
    const child = spawn(KEYLAT, [...args, keys], { stdio: ['ignore', 'pipe', 'inherit'] });
    let s = '';
    child.stdout.on('data', (d) => (s += d));
    child.on('exit', (code) => (code === 0 ? resolve(s) : reject(new Error(`keylat exited with ${code}`))));
  });
}

async function measure(program: string, docPath: string, keys: string, busyMs: number, im: InputMethod | null = null): Promise<string[]> {
  const app = await launchDesktop({ program, args: [docPath], env: { XDG_CONFIG_HOME: config, ...im?.env } });
  try {
    const { session } = app;
    await waitForPage(session);
    await session.waitFor('the document', () => session.execute<boolean>("return !!document.querySelector('#editor-textarea .cm-line');"));
    // A square the page repaints at each press it receives, and the busy page: a typed space
    // keeps the page's thread busy `busyMs`.
    const at = await session.execute<{ marker: number[]; click: number[] }>(
      `const marker = document.createElement('div');
       marker.style.cssText = 'position:fixed;left:45%;top:45%;width:40px;height:40px;z-index:99999;pointer-events:none;background:#000';
       document.body.appendChild(marker);
       let n = 0;
       window.__typed = 0;
       addEventListener('mousedown', () => { marker.style.background = ++n % 2 ? '#fff' : '#000'; }, true);
       addEventListener('keydown', (e) => {
         window.__typed++;
         if (e.key !== ' ' || !arguments[0]) return;
         const end = performance.now() + arguments[0];
         while (performance.now() < end);
       }, true);
       const r = marker.getBoundingClientRect();
       const line = document.querySelector('#editor-textarea .cm-line').getBoundingClientRect();
       return { marker: [screenX + r.left, screenY + r.top, r.width, r.height],
                click: [screenX + line.left + 20, screenY + line.top + line.height / 2] };`,
      [busyMs],
    );
    if (im) {
      // The first click gives the text the focus, where the input method is switched on.
      xdotool('mousemove', '--sync', String(Math.round(at.click[0])), String(Math.round(at.click[1])), 'click', '1');
      await im.inUse();
    }
    const out = await keylat(at.marker, at.click, keys);
    // The keys must have reached the page, or nothing was measured but a click.
    // Keys of the last rounds may still be on their way when the last paint came (a busy page).
    let typed = 0;
    for (const end = Date.now() + 60_000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
      typed = await session.execute<number>('return window.__typed;');
      if (keys === '-' || typed >= COUNT + WARMUP) break;
    }
    if (keys !== '-' && typed < COUNT + WARMUP) throw new Error(`the typed keys did not reach the page (${typed} of ${COUNT + WARMUP})`);
    return out.trim().split('\n').slice(WARMUP);
  } finally {
    await app.stop();
  }
}

// The bare view: a text area and the square, at known places of its window.
const BARE_PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0">
<textarea style="position:fixed;left:20px;top:20px;width:600px;height:300px;font:16px monospace">alpha bravo charlie</textarea>
<div id="m" style="position:fixed;left:700px;top:100px;width:40px;height:40px;background:#000"></div>
<script>let n = 0; addEventListener('mousedown', () => { document.getElementById('m').style.background = ++n % 2 ? '#fff' : '#000'; }, true);</script>
</body></html>`;

async function measureBare(keys: string, im: InputMethod): Promise<string[]> {
  const page = path.join(work, 'bare.html');
  fs.writeFileSync(page, BARE_PAGE);
  const bare = spawn(BAREVIEW, [page], { env: { ...process.env, XDG_CONFIG_HOME: config, ...im.env }, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    await new Promise<void>((resolve, reject) => {
      let err = '';
      bare.stderr!.on('data', (d) => {
        err += d;
        if (err.includes('page loaded at')) resolve();
      });
      bare.on('exit', (code) => reject(new Error(`the bare view ended with ${code}: ${err}`)));
    });
    const id = xdotool('search', '--sync', '--onlyvisible', '--pid', String(bare.pid)).split('\n')[0];
    const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
    const [x0, y0] = [Number(g.X), Number(g.Y)];
    xdotool('mousemove', '--sync', String(x0 + 100), String(y0 + 40), 'click', '1');
    await im.inUse();
    return (await keylat([x0 + 700, y0 + 100, 40, 40], [x0 + 100, y0 + 40], keys)).trim().split('\n').slice(WARMUP);
  } finally {
    bare.kill();
  }
}

// Each input method, and the keys typed before each click: some it composes and still holds.
const gtkOwn = async (): Promise<InputMethod> => ({ env: { GTK_IM_MODULE: 'gtk-im-context-simple' }, module: 'im-ibus.so', inUse: async () => {}, stop: async () => {} });
const METHODS = [
  { name: "GTK's own", start: gtkOwn, keys: 'space,a,b,c,dead_acute' },
  { name: 'IBus Hangul', start: () => startIbus({ engine: 'hangul' }), keys: 'r,k' },
  { name: 'IBus Pinyin', start: () => startIbus({ engine: 'libpinyin' }), keys: 'n,i' },
  { name: 'IBus dead keys', start: () => startIbus({ engine: 'xkb:us:intl:eng' }), keys: 'space,a,b,c,dead_acute' },
  { name: 'IBus sync mode', start: () => startIbus({ sync: true }), keys: 'space,a,b,c' },
  { name: 'IBus no daemon', start: ibusWithoutDaemon, keys: 'space,a,b,c' },
  { name: 'fcitx5 Hangul', start: () => startFcitx5('hangul'), keys: 'r,k' },
].filter((m) => !ONLY || ONLY.includes(m.name));

console.log('a click right after typing: click -> first painted change for its press');
console.log(`${COUNT} clicks per case (after ${WARMUP} warm-up clicks), ms; machine: ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(2)}`);
console.log('case             program      median      p95   no paint');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-clickdocs-'));
const fmt = (v: number | undefined) => (v === undefined ? '-' : v.toFixed(1)).padStart(8);
const row = (name: string, label: string, lines: string[]) => {
  const ms = lines.filter((l) => l !== 'timeout').map(Number);
  console.log(`${name.padEnd(16)} ${label.padEnd(9)} ${fmt(quantile(ms, 0.5))} ${fmt(quantile(ms, 0.95))} ${String(lines.length - ms.length).padStart(10)}`);
};
try {
  const docPath = path.join(work, 'notes.md');
  fs.writeFileSync(docPath, 'alpha bravo charlie\n\ndelta echo foxtrot\n');
  for (const c of CASES) {
    for (const [label, program] of BASELINE ? [['program', PROGRAM], ['baseline', BASELINE]] : [['program', PROGRAM]]) {
      let lines: string[];
      try {
        lines = await measure(program, docPath, c.keys, c.busyMs);
      } catch (e) {
        console.log(`${c.name.padEnd(16)} ${label.padEnd(9)}  failed: ${String(e)}`);
        continue;
      }
      row(c.name, label, lines);
    }
  }
  for (const m of METHODS) {
    const im = await m.start();
    try {
      const runs: [string, () => Promise<string[]>][] = [
        ['program', () => measure(PROGRAM, docPath, m.keys, 0, im)],
        ...(BASELINE ? [['baseline', () => measure(BASELINE, docPath, m.keys, 0, im)] as [string, () => Promise<string[]>]] : []),
        ['bare view', () => measureBare(m.keys, im)],
      ];
      for (const [label, run] of runs) {
        try {
          row(m.name, label, await run());
        } catch (e) {
          console.log(`${m.name.padEnd(16)} ${label.padEnd(9)}  failed: ${String(e)}`);
        }
      }
    } finally {
      await im.stop();
    }
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
  fs.rmSync(config, { recursive: true, force: true });
}
