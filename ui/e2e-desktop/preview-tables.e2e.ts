// A long table in the real program: a plain table of 20,000 rows (exported data, say) previews
// whole, with the text after it and no notice of a part left out, while keys typed every half
// second keep reaching the editor; so does a long table whose rows of raw HTML carry the property
// that marks the table's plain rows inside the preview.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { launchDesktop, typeWhile, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';

const ROWS = 20_000;
// A row deep in the table, at the border of two parts the preview may lay out apart.
const FAR_ROW = 14_949;

let dir: string;
let app: DesktopApp | undefined;
beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-tables-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

function table(rows: number): string {
  const lines = ['| id | name | amount | status |', '|---:|:-----|-------:|--------|'];
  for (let i = 1; i <= rows; i++) lines.push(`| ${i} | item ${i} | ${(i * 37) % 1000}.${i % 100} | ok |`);
  return lines.join('\n');
}

/** What the preview shows of the table: its body rows, the last row's text, the text after it, a notice. */
const previewState = (s: Session) =>
  s.execute<{ rows: number; last: string; after: boolean; notice: string }>(`
    const preview = document.querySelector('#preview-content');
    const rows = preview?.querySelectorAll('tbody > tr') ?? [];
    return {
      rows: rows.length,
      last: rows.length ? rows[rows.length - 1].textContent : '',
      after: [...(preview?.querySelectorAll(':scope > p') ?? [])].some((p) => p.textContent === 'After the table'),
      notice: preview?.querySelector('.preview-limits')?.textContent ?? '',
    };`);

it('a plain table of 20,000 rows previews whole while keys keep reaching the editor', async () => {
  const file = path.join(dir, 'table.md');
  fs.writeFileSync(file, `Keep me\n\n${table(ROWS)}\n\nAfter the table\n`);
  app = await launchDesktop({ args: [file] });
  const s = app.session;
  await waitForPage(s);
  const firstLine = () => s.execute<string>(`return document.querySelector('#editor-textarea .cm-line')?.textContent ?? '';`);
  await s.waitFor('the document in the editor', async () => (await firstLine()) === 'Keep me');

  // A key every half second, each waited for in the editor, until the preview has settled on the
  // table or on a notice.
  let state = await previewState(s);
  const { keys, longestMs } = await typeWhile(s, async () => {
    state = await previewState(s);
    return state.notice !== '' || (state.rows === ROWS && state.after);
  });
  // Figures for the reader; how long a key waits is the benchmark's to judge, not this test's.
  console.log(`keys typed while the table rendered: ${keys}, longest wait ${longestMs} ms`);

  expect(state.notice, 'no part of the text is left out').toBe('');
  expect(state.rows).toBe(ROWS);
  expect(state.last).toContain(`item ${ROWS}`);
  expect(state.after, 'the text after the table is shown').toBe(true);
  // Rows far down, once in view, stand in the columns of the first rows, each row right below
  // the one before.
  const rowsAt = (from: number) =>
    s.execute<Array<Array<{ left: number; right: number; top: number; bottom: number }>>>(
      `const rows = document.querySelectorAll('#preview-content tbody > tr');
       rows[arguments[0]].scrollIntoView({ block: 'center' });
       return [rows[arguments[0]], rows[arguments[0] + 1]].map((tr) => [...tr.cells].map((c) => c.getBoundingClientRect().toJSON()));`,
      [from],
    );
  const [first] = await rowsAt(0);
  const [above, below] = (await s.waitFor(`rows ${FAR_ROW + 1} and ${FAR_ROW + 2} laid out`, async () => {
    const rows = await rowsAt(FAR_ROW);
    return rows.flat().every((b) => b.bottom > b.top) ? rows : null;
  }))!;
  for (const far of [above, below]) expect(far.map((b) => [b.left, b.right])).toEqual(first.map((b) => [b.left, b.right]));
  expect(Math.abs(below[0].top - above[0].bottom)).toBeLessThanOrEqual(1);
  if (process.env.RIZU_SHOT) fs.writeFileSync(process.env.RIZU_SHOT, Buffer.from(await s.screenshot(), 'base64'));

  // The preview follows the keys typed meanwhile.
  const typed = 'Z'.repeat(keys) + 'Keep me';
  await s.waitFor('the typed text in the preview', () =>
    s.execute<boolean>(`return document.querySelector('#preview-content > p')?.textContent === arguments[0];`, [typed]),
  );
}, 4 * HANG_LIMIT_MS);

it('a long table whose raw HTML carries the mark of its plain rows previews as the parser makes it', async () => {
  const lines = ['| id | name |', '|---:|:-----|'];
  for (let i = 1; i <= 5_000; i++) lines.push(`| ${i} | item ${i} |`);
  for (let i = 1; i <= 60; i++) lines.push(`| <tr data-plain-run="0"> | forged ${i} |`);
  const file = path.join(dir, 'forged.md');
  fs.writeFileSync(file, `Keep me\n\n${lines.join('\n')}\n\nAfter the table\n`);
  // The parser's table: each raw <tr> ends the row its cell was in (keeping the empty cell) and
  // starts a row of its own for the cells after it.
  const rows = 5_000 + 2 * 60;
  app = await launchDesktop({ args: [file] });
  const s = app.session;
  await waitForPage(s);
  await s.waitFor('the document in the editor', async () =>
    (await s.execute<string>(`return document.querySelector('#editor-textarea .cm-line')?.textContent ?? '';`)) === 'Keep me',
  );
  let state = await previewState(s);
  const { keys, longestMs } = await typeWhile(s, async () => {
    state = await previewState(s);
    return state.notice !== '' || (state.rows >= rows && state.after);
  });
  console.log(`keys typed while the table rendered: ${keys}, longest wait ${longestMs} ms`);
  expect(state.notice, 'no part of the text is left out').toBe('');
  expect(state.rows).toBe(rows);
  expect(state.last).toBe('forged 60');
  expect(state.after, 'the text after the table is shown').toBe(true);
}, 4 * HANG_LIMIT_MS);
