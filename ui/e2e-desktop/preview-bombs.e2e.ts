// Documents made to exhaust the preview, in the real program: each is opened with text before
// it; the preview says which bound it passed, the text typed afterwards reaches the editor and the
// preview, and the web process (the page and the preview's worker) stays well under 1.5 GB.
// Parts the renderer is stuck on are left out, and the rest is shown.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { launchDesktop, peakMb, typeWhile, waitForPage, webProcessOf, type DesktopApp } from './desktop';
import { pressCtrl } from './driver';

const HOME = '\uE011';
const NESTING = 'nested deeper than 32 levels';
const DELIMITERS = 'more than 2000 emphasis marks';
const LEFT_OUT = 'Line 3 is left out of the preview';
const MB = 1 << 20;

let dir: string;
let app: DesktopApp | undefined;
beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-bombs-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

it.each([
  ['50,000 nested block quotes', () => '>'.repeat(50_000), NESTING],
  ['a list nested 400 deep by indentation', () => Array.from({ length: 400 }, (_, i) => `${'  '.repeat(i)}- a`).join('\n'), NESTING],
  // 2,000 deep: without the bound the parser overflows its stack on it, and within the bound the
  // renderer is done well inside its time budget on a loaded machine (deeper, the bounded line
  // alone took the budget there, and the part was left out instead).
  ['a list nested 2,000 deep on one line', () => '- '.repeat(2_000) + 'a', NESTING],
  ['a megabyte of emphasis', () => 'x' + '*a'.repeat(MB / 2), DELIMITERS],
  ['a megabyte of brackets', () => '['.repeat(MB), DELIMITERS],
  ['a megabyte of backticks', () => 'x ' + '`'.repeat(MB), DELIMITERS],
  ['a megabyte of code spans', () => '`a'.repeat(MB / 2), DELIMITERS],
  // Within the bounds, but the parser would take minutes over it, or overflow its stack: the
  // preview leaves the part out once its renderer is over the time budget or fails on it.
  ['a quarter megabyte of comments that never close', () => 'x ' + '<!-- '.repeat(50_000), LEFT_OUT],
  ['raw HTML nested 20,000 deep', () => '<div>'.repeat(20_000), LEFT_OUT],
])('%s: the preview says what it kept, typing goes on, the web process stays small', async (_name, bomb, notice) => {
  const file = path.join(dir, 'bomb.md');
  fs.writeFileSync(file, `Keep me\n\n${bomb()}\n`);
  app = await launchDesktop({ args: [file] });
  const s = app.session;
  await waitForPage(s);
  const pid = webProcessOf(app);
  expect(pid, 'the web process').toBeDefined();
  const firstLine = () => s.execute<string>(`return document.querySelector('#editor-textarea .cm-line')?.textContent ?? '';`);
  await s.waitFor('the document in the editor', async () => (await firstLine()) === 'Keep me');
  await s.waitFor('the notice of the bound', () =>
    s.execute<boolean>(`return !!document.querySelector('#preview-content .preview-limits')?.textContent.includes(arguments[0]);`, [notice]),
  );

  await s.click(await s.findElement('#editor-textarea .cm-line'));
  await pressCtrl(s, HOME);
  await s.typeKeys('Z');
  await s.waitFor('the typed text in the editor', async () => (await firstLine()) === 'ZKeep me');
  await s.waitFor('the typed text in the preview', () =>
    s.execute<boolean>(`return document.querySelector('#preview-content > p')?.textContent === 'ZKeep me';`),
  );
  const peak = Math.round(peakMb(pid!));
  expect(peak, `the web process's peak memory, ${peak} MB`).toBeLessThan(1536);
}, 4 * HANG_LIMIT_MS);

// Notes referenced from one long paragraph: each step of the first rendering takes longer than the
// last, up to past the budget. The rest of the text previews, and a part left out has its notice;
// a key typed every half second reaches the editor all along.
// The notes cost as a whole, not each on its own: the renderer tells their run as one part, and
// that run (lines 5 to 40,003) is what is left out when the budget passes.
it('20,000 notes referenced from one paragraph: the text after them previews, typing goes on', async () => {
  const n = 20_000;
  const references = Array.from({ length: n }, (_, i) => `[^${i + 1}]`).join('');
  const notes = Array.from({ length: n }, (_, i) => `[^${i + 1}]: Note ${i + 1}.`).join('\n\n');
  const file = path.join(dir, 'notes.md');
  fs.writeFileSync(file, `Keep me\n\n${references}\n\n${notes}\n\nAfter the notes.\n`);
  app = await launchDesktop({ args: [file] });
  const s = app.session;
  await waitForPage(s);
  await s.waitFor('the document in the editor', () =>
    s.execute<boolean>(`return document.querySelector('#editor-textarea .cm-line')?.textContent === 'Keep me';`),
  );
  // The paragraph of references is rendered (its notes listed), or left out with its notice.
  const shown = () =>
    s.execute<{ after: boolean; notes: number; notice: string }>(`
      const preview = document.querySelector('#preview-content');
      return {
        after: [...preview.querySelectorAll(':scope > p')].some((p) => p.textContent === 'After the notes.'),
        notes: preview.querySelectorAll('section.footnotes li').length,
        notice: preview.querySelector('.preview-limits')?.textContent ?? '',
      };`);
  const { keys, longestMs } = await typeWhile(s, async () => {
    const now = await shown();
    return now.after && (now.notes === n || now.notice.includes('left out of the preview'));
  });
  // Every key reached the editor (typeWhile waits for each); how long one waited is a figure for
  // the reader, which a busy machine stretches: the benchmarks judge it, not this test.
  console.log(`keys typed while the notes rendered: ${keys}, longest wait ${longestMs} ms`);
  const last = await shown();
  // Whatever was left out, the references or the notes, is named by its lines.
  if (last.notes !== n) {
    expect(last.notice).toMatch(/(?:Line 3 is|Lines 5 to 40003 are) left out of the preview: (?:it|they) could not be rendered within \d+ seconds\./);
  }
}, 8 * HANG_LIMIT_MS);
