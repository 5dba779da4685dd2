import { render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { markdownToHast } from './pipeline';
import { allRowsShown, hastToReact } from './render';

const table = (rows: number) =>
  ['| id | name |', '|---:|:-----|', ...Array.from({ length: rows }, (_, i) => `| ${i + 1} | item ${i + 1} |`)].join('\n');

describe('long tables in the preview', () => {
  it('come into the page a slice of rows at a time and end as the whole table', async () => {
    const rows = 3000;
    // A short table beside it in the same tree is made as it is.
    const tree = markdownToHast(`${table(rows)}\n\nAfter\n`);
    tree.children.push(...markdownToHast(`\n\n${table(3)}\n`).children);
    // What the table is, made in one go.
    const whole = document.createElement('div');
    render(<>{hastToReact(markdownToHast(`${table(10)}\n\nAfter\n`))}</>, { container: whole });
    const { container } = render(<>{hastToReact(tree)}</>);
    const shown = () => container.querySelector('tbody')!.rows.length;
    // The first commit holds part of the rows; the text after the table is there at once.
    expect(shown()).toBeGreaterThan(0);
    expect(shown()).toBeLessThan(rows);
    expect(container.querySelector('p')?.textContent).toBe('After');
    // Whoever reads the whole preview (an image of it) waits for every row.
    let rowsAtWait = -1;
    const waited = allRowsShown().then(() => (rowsAtWait = shown()));
    await Promise.resolve();
    expect(rowsAtWait).toBe(-1);
    await waited;
    expect(rowsAtWait).toBe(rows);
    await waitFor(() => expect(shown()).toBe(rows), { timeout: 10_000 });
    const body = container.querySelector('tbody')!;
    expect(container.querySelectorAll('tbody')[1].rows.length).toBe(3);
    expect(body.attributes.length, 'the body carries no mark of its own').toBe(whole.querySelector('tbody')!.attributes.length);
    // Rows in order, the line feeds between them as in one go.
    expect([...body.querySelectorAll('tr')].every((tr, i) => tr.cells[1].textContent === `item ${i + 1}`)).toBe(true);
    const tenRows = body.innerHTML.slice(0, whole.querySelector('tbody')!.innerHTML.length);
    expect(tenRows).toBe(whole.querySelector('tbody')!.innerHTML);
  });
});
