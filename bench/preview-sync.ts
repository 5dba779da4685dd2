// The split view in the real window: the editor scrolled to 25 %, 50 % and 90 % of a 100 KB and a
// 1 MB document, under Xvfb, with the real program (build/rizurazede). For each place it reports
//   distance   how far the preview's view top stands from where a full render of the document
//              would put it at the editor's ratio (px; the full render's layout is read by walking
//              the preview run by run, see ui/e2e/syncProbes.ts);
//   visible    keys typed at the end of a line that stands in the editor's view and in the
//              preview's (nearest the middle of the editor's view): milliseconds from the key until
//              the edited text is in the preview's view, median and p95, and how many keys never
//              showed within the limit. Where no line is in both views, the keys go into the line
//              in the middle of the editor's view, and the row says so.
// BASELINE=<another build of the program> adds the same figures for it, each document opened in
// turn by the program and the baseline, so that both share the machine's load. --release first lets
// the page give back its memory as it does after an export (its compiled code goes with it).
// Run through bench/preview-sync.sh. No budget is asserted: the figures are for reading.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchDesktop, PROGRAM, waitForPage } from '../ui/e2e-desktop/desktop';
import type { Session } from '../ui/e2e-desktop/driver';
import { inPage } from '../ui/e2e/probes';
import { caretAtShownLine, fullLayoutProbe, syncDocument, syncProbe, watchVisibleAfterKey, type FullLayout, type ShownLine, type SyncSample } from '../ui/e2e/syncProbes';

const argv = process.argv.slice(2);
const opt = (name: string, fallback: string) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : fallback;
};
const KEYS = Number(opt('keys', '10'));
const SIZES = opt('sizes', '100,1024').split(',').map((kb) => Number(kb) * 1024);
const FRACTIONS = [0.25, 0.5, 0.9];
const LIMIT_MS = 10_000;
const BASELINE = process.env.BASELINE ?? '';
// --release: the page gives back its memory (as after an export) before the places are measured;
// a build without the release measures as without the option.
const RELEASE = argv.includes('--release');

const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Runs an async page function and gives its result. */
async function inPageAsync<T>(session: Session, probe: (arg: never) => Promise<T>, arg?: unknown): Promise<T> {
  const out = await session.executeAsync<{ value?: T; error?: string }>(
    `const done = arguments[arguments.length - 1];
     (${probe.toString()})(arguments[0]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    [arg ?? null],
  );
  if (out.error) throw new Error(out.error);
  return out.value as T;
}

/** Samples the preview against the full render until its place holds still with rendered text in view. */
async function settled(session: Session, layout: FullLayout): Promise<SyncSample> {
  const end = Date.now() + 60_000;
  let last = '';
  let same = 0;
  for (;;) {
    const sample = await session.execute<SyncSample>(inPage(syncProbe as never), [layout]);
    const now = `${sample.scrollTop} ${sample.scrollHeight}`;
    same = now === last && !sample.waiting ? same + 1 : 0;
    last = now;
    if (same >= 5 || Date.now() > end) return sample;
    await pause(100);
  }
}

const scrollEditor = (session: Session, fraction: number) =>
  session.execute(
    `const editor = document.getElementById('editor-textarea').closest('.cm-scroller');
     editor.scrollTop = arguments[0] * (editor.scrollHeight - editor.clientHeight);`,
    [fraction],
  );

interface Figures {
  distance: number[];
  shown: number[];
  missed: number[];
  /** Places where no line stood in both views, with what each view showed in its middle. */
  apart: string[];
}

async function measure(program: string, docPath: string, text: string): Promise<Figures> {
  const app = await launchDesktop({ program, args: [docPath] });
  try {
    const { session } = app;
    await session.setScriptTimeout(600_000);
    await waitForPage(session);
    const name = path.basename(docPath);
    await session.waitFor('the document', () => session.execute<boolean>(`return document.title.includes(${JSON.stringify(name)})`), 120_000);
    // The preview has taken the whole text once its last paragraph shows at the bottom.
    const lastLine = text.trimEnd().split('\n').at(-1)!;
    await session.waitFor(
      'the whole document in the preview',
      () =>
        session.execute<boolean>(
          `const preview = document.getElementById('preview-content');
           preview.scrollTop = preview.scrollHeight;
           return preview.textContent.includes(arguments[0]);`,
          [lastLine],
        ),
      120_000,
    );
    await settled(session, { runs: [] });
    const layout = await inPageAsync<FullLayout>(session, fullLayoutProbe as never);
    if (RELEASE) {
      await session.execute('window.rizuReleaseMemory?.();');
      await pause(2000);
    }
    const figures: Figures = { distance: [], shown: [], missed: [], apart: [] };
    for (const fraction of FRACTIONS) {
      await scrollEditor(session, fraction);
      figures.distance.push((await settled(session, layout)).distance);
    }
    // Typing changes the document: places are compared with the full render first, then typed at.
    for (const fraction of FRACTIONS) {
      await scrollEditor(session, fraction);
      await settled(session, layout);
      const line = await session.execute<ShownLine>(inPage(caretAtShownLine as never), ['editor']);
      if (line.from === 'none') throw new Error(`no line in the editor's view at ${fraction}`);
      if (line.from !== 'both') figures.apart.push(`${fraction * 100} % (editor at "${line.editorLine}", preview at "${line.previewBlock}")`);
      const marker = `Zq${Math.round(fraction * 100)}`;
      await session.typeKeys(` ${marker}`);
      const times: number[] = [];
      let missed = 0;
      let typed = marker;
      for (let key = 0; key < KEYS; key++) {
        const letter = 'etaoinshrd'[key % 10];
        typed += letter;
        await session.execute(inPage(watchVisibleAfterKey as never), [{ text: typed, limitMs: LIMIT_MS }]);
        await session.typeKeys(letter);
        const ms = await session.waitFor(
          'the key to show or time out',
          () => session.execute<number | null>('return window.visibleAfterKey === null ? null : [window.visibleAfterKey];'),
          LIMIT_MS + 30_000,
          20,
        );
        const value = (ms as unknown as number[])[0];
        if (value < 0) missed++;
        else times.push(value);
        await pause(150);
      }
      figures.shown.push(...times);
      figures.missed.push(missed);
    }
    return figures;
  } finally {
    await app.stop();
  }
}

console.log('split view in the real window: the preview against a full render, and keys typed at 25 / 50 / 90 %');
console.log(`${KEYS} keys per place; machine: ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
const programs: Array<[string, string]> = [['program', PROGRAM]];
if (BASELINE) programs.push(['baseline', path.resolve(BASELINE)]);
const fmt = (v: number | undefined, width = 8) => (v === undefined || Number.isNaN(v) ? '-' : v.toFixed(1)).padStart(width);
console.log('document  build       |distance| px at 25 / 50 / 90 %     shown after key ms: median      p95   not shown at 25 / 50 / 90 %');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-syncdocs-'));
try {
  for (const size of SIZES) {
    const text = syncDocument(size);
    const docPath = path.join(work, `sync-${size / 1024}k.md`);
    fs.writeFileSync(docPath, text);
    for (const [label, program] of programs) {
      const kb = String(Math.round(text.length / 1024)).padStart(5);
      try {
        const f = await measure(program, docPath, text);
        console.log(
          `${kb} KB  ${label.padEnd(10)} ${f.distance.map((d) => fmt(Math.abs(d))).join(' ')}            ${fmt(quantile(f.shown, 0.5))} ${fmt(quantile(f.shown, 0.95))}   ${f.missed.join(' / ')} of ${KEYS}${f.apart.length ? `; no line in both views at ${f.apart.join(', ')}` : ''}`,
        );
      } catch (e) {
        console.log(`${kb} KB  ${label.padEnd(10)} failed: ${String(e)}`);
      }
    }
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`machine load after: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
