// Typing in the real window: keystroke -> first changed pixels of the editing surface, under Xvfb,
// with the real program (build/rizurazede) and keys sent through the X server (bench/keylat.c).
// For each document size (10 KB, 100 KB, 1 MB) it measures, in one run:
//   app, edit only   the program with the document on its command line, edit-only view
//   app, split       the same in the split view (editor and preview)
//   floor, textarea  the same web view with its page emptied and only a text area holding the text
//   floor, cm        the same with only a bare virtualised editing surface (CodeMirror) instead
// Prints median and p95 in ms (and how many keys painted nothing within the time limit).
// BASELINE=<another build of the program> adds its edit-only and split rows, each measured right
// after the program's, so that both share the machine's load.
// Run through bench/editor-window.sh. No budget is asserted: the figures are for reading.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchDesktop, PROGRAM, waitForPage } from '../ui/e2e-desktop/desktop';

const argv = process.argv.slice(2);
const opt = (name: string, fallback: string) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : fallback;
};
const COUNT = Number(opt('count', '30'));
const WARMUP = 3;
const SIZES = opt('sizes', '10,100,1024').split(',').map((kb) => Number(kb) * 1024);
const SURFACES = opt('surfaces', 'edit,split,textarea,cm').split(',');
const KEYLAT = process.env.RIZU_KEYLAT!;
const FLOOR_SCRIPT = fs.readFileSync(process.env.RIZU_FLOOR_SCRIPT!, 'utf8');
const BASELINE = process.env.BASELINE ? path.resolve(process.env.BASELINE) : '';

const LABEL: Record<string, string> = {
  edit: 'app, edit only',
  split: 'app, split',
  textarea: 'floor, text area',
  cm: 'floor, virtualised',
};

// Markdown of about `size` UTF-16 units: headings, prose, lists, quotes and small tables.
function makeDocument(size: number): string {
  const chunk = [
    '## Section heading',
    '',
    'Some paragraph text with **bold**, *italic* and `code`, long enough to wrap in the pane once or twice when it is shown.',
    '',
    '- first item',
    '- second item',
    '',
    '> a quoted line',
    '',
    '| Name | Age |',
    '|------|:---:|',
    '| Alice | 30 |',
    '',
  ].join('\n');
  return chunk.repeat(Math.max(1, Math.round(size / chunk.length)));
}

const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// The caret must not blink: its blinking would be taken for the key's change.
const config = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-keys-'));
fs.mkdirSync(path.join(config, 'gtk-3.0'));
fs.writeFileSync(path.join(config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink = false\n');

async function measure(surface: string, docPath: string, text: string, program = PROGRAM): Promise<string[]> {
  const isApp = surface === 'edit' || surface === 'split';
  const app = await launchDesktop({ program, args: isApp ? [docPath] : [], env: { XDG_CONFIG_HOME: config } });
  try {
    const { session } = app;
    await session.setScriptTimeout(120_000);
    await waitForPage(session);
    await session.waitFor('the editor', () => session.execute<boolean>('return !!document.getElementById("editor-textarea")'));
    const name = path.basename(docPath);
    if (isApp) await session.waitFor('the document', () => session.execute<boolean>(`return document.title.includes(${JSON.stringify(name)})`), 60_000);
    if (surface !== 'split') {
      await session.execute('document.querySelector(".view-mode-btn").click()');
      await new Promise((r) => setTimeout(r, 300));
    }
    // The editing surface's box on the page (the scrolling frame for a virtualised one).
    const box = await session.execute<{ left: number; top: number; width: number; height: number; font: string }>(
      `const el = document.getElementById('editor-textarea');
       const frame = el.closest('.cm-editor') || el;
       const r = frame.getBoundingClientRect();
       return { left: r.left, top: r.top, width: r.width, height: Math.min(r.height, innerHeight - r.top),
                font: getComputedStyle(el).font };`,
    );
    if (!isApp) {
      // The floor's script is the script of the call itself: the page's policy allows no eval.
      await session.execute(
        `document.open(); document.write('<!doctype html><html><head></head><body></body></html>'); document.close();
         ${FLOOR_SCRIPT};
         window.mountEditorFloor(arguments[0], arguments[1], arguments[2]);`,
        [surface === 'cm' ? 'codemirror' : 'textarea', text, box],
      );
    }
    const origin = await session.execute<{ x: number; y: number }>('return { x: window.screenX, y: window.screenY }');
    const rect = [origin.x + box.left, origin.y + box.top, box.width, box.height].map((v) => String(Math.round(v)));
    const out = await new Promise<string>((resolve, reject) => {
      const child = spawn(KEYLAT, [...rect, String(COUNT + WARMUP), '250', '4000', '15000'], { stdio: ['ignore', 'pipe', 'inherit'] });
      let s = '';
      child.stdout.on('data', (d) => (s += d));
      child.on('exit', (code) => (code === 0 ? resolve(s) : reject(new Error(`keylat exited with ${code}`))));
    });
    // The keys must have reached the surface: the typed letters stand together in its text.
    const typed = await session.execute<boolean>(
      `const el = document.getElementById('editor-textarea');
       return (el.value ?? el.textContent).includes('etaoinsh');`,
    );
    if (!typed) throw new Error('the typed keys did not reach the editing surface');
    return out.trim().split('\n').slice(WARMUP);
  } finally {
    await app.stop();
  }
}

console.log(`editor typing in the real window: keystroke -> first painted change of the editing surface`);
console.log(`${COUNT} keys per case (after ${WARMUP} warm-up keys), ms; machine: ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(2)}`);
console.log('document  surface               median      p95   no paint');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-keydocs-'));
try {
  for (const size of SIZES) {
    const text = makeDocument(size);
    const docPath = path.join(work, `notes-${size / 1024}k.md`);
    fs.writeFileSync(docPath, text);
    const cases = SURFACES.flatMap((surface) =>
      BASELINE && (surface === 'edit' || surface === 'split')
        ? [[surface, LABEL[surface], PROGRAM], [surface, LABEL[surface].replace('app', 'baseline'), BASELINE]]
        : [[surface, LABEL[surface], PROGRAM]],
    );
    for (const [surface, label, program] of cases) {
      let lines: string[];
      try {
        lines = await measure(surface, docPath, text, program);
      } catch (e) {
        console.log(`${String(Math.round(text.length / 1024)).padStart(5)} KB  ${label.padEnd(20)}  failed: ${String(e)}`);
        continue;
      }
      const ms = lines.filter((l) => l !== 'timeout').map(Number);
      const fmt = (v: number | undefined) => (v === undefined ? '-' : v.toFixed(1)).padStart(8);
      console.log(
        `${String(Math.round(text.length / 1024)).padStart(5)} KB  ${label.padEnd(20)} ${fmt(quantile(ms, 0.5))} ${fmt(quantile(ms, 0.95))} ${String(lines.length - ms.length).padStart(10)}`,
      );
    }
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
  fs.rmSync(config, { recursive: true, force: true });
}
