// Documents made to exhaust the preview, in the real program: each is opened with text before
// it; the preview says which bound it passed, the text typed afterwards reaches the editor and the
// preview, and the web process (the page and the preview's worker) stays well under 1.5 GB.
// Parts the renderer is stuck on are left out, and the rest is shown.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { launchDesktop, peakMb, waitForPage, webProcessOf, type DesktopApp } from './desktop';
import { pressCtrl } from './driver';

const HOME = '\uE011';
const NESTING = 'nested deeper than 32 levels';
const DELIMITERS = 'more than 2000 emphasis marks';
const LEFT_OUT = 'Lines 3 to 3 could not be shown';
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
  ['a list nested 25,000 deep on one line', () => '- '.repeat(25_000) + 'a', NESTING],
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
