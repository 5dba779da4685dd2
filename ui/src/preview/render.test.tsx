import { render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { markdownToHast } from './pipeline';
import { allRowsShown, hastToReact } from './render';

const table = (rows: number, long = -1) =>
  [
    '| id | name |',
    '|---:|:-----|',
    ...Array.from({ length: rows }, (_, i) => `| ${i + 1} | item ${i + 1}${i === long ? ' and the longest name' : ''} |`),
  ].join('\n');

describe('long tables in the preview', () => {
  it('come into the page a part of rows at a time and end as the whole table', async () => {
    const rows = 3000;
    // A short table beside it in the same tree is made as it is.
    const tree = markdownToHast(`${table(rows, 2000)}\n\nAfter\n`);
    tree.children.push(...markdownToHast(`\n\n${table(3)}\n`).children);
    // What the table is, made in one go.
    const whole = document.createElement('div');
    render(<>{hastToReact(markdownToHast(`${table(10)}\n\nAfter\n`))}</>, { container: whole });
    const { container } = render(<>{hastToReact(tree)}</>);
    const bodyRows = () => [...container.querySelectorAll('.preview-long-table tbody > tr')] as HTMLTableRowElement[];
    // The first commit holds part of the rows; the text after the table is there at once.
    expect(bodyRows().length).toBeGreaterThan(0);
    expect(bodyRows().length).toBeLessThan(rows);
    expect(container.querySelector('p')?.textContent).toBe('After');
    // Whoever reads the whole preview (an image of it) waits for every row.
    let rowsAtWait = -1;
    const waited = allRowsShown().then(() => (rowsAtWait = bodyRows().length));
    await Promise.resolve();
    expect(rowsAtWait).toBe(-1);
    await waited;
    expect(rowsAtWait).toBe(rows);
    await waitFor(() => expect(bodyRows().length).toBe(rows), { timeout: 10_000 });
    // Rows in order, each once; the head and first rows as in one go.
    expect(bodyRows().every((tr, i) => tr.cells[1].textContent!.startsWith(`item ${i + 1}`))).toBe(true);
    const first = container.querySelector('table')!;
    expect(first.tHead!.outerHTML).toBe(whole.querySelector('thead')!.outerHTML);
    expect(first.tBodies[0].innerHTML.slice(0, whole.querySelector('tbody')!.innerHTML.length)).toBe(whole.querySelector('tbody')!.innerHTML);
    // The first part's columns are made wide enough for the longest text further down, which is
    // not text of the table itself.
    const sizer = first.tFoot!;
    expect([...sizer.rows[0].cells].map((c) => c.dataset.size)).toEqual(['1000', 'item 2001 and the longest name']);
    expect(sizer.textContent).toBe('');
    expect(sizer.getAttribute('aria-hidden')).toBe('true');
    // The short table after it stays one table.
    const short = [...container.querySelectorAll('table')].at(-1)!;
    expect(short.closest('.preview-long-table')).toBeNull();
    expect(short.tBodies[0].rows.length).toBe(3);
  });
});
