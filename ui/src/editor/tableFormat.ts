// Pipe-table formatting shared by the editor's Enter and "|" handling.

const SEPARATOR = /^[:-]*-+[:-]*$/;

/** A rule cell: only ":" and "-", with at least one "-" (surrounding white space ignored). */
export function isSeparatorCell(cell: string): boolean {
  return SEPARATOR.test(cell.trim());
}

// An exactly empty first or last element stands for an outer pipe.
function isOuter(row: readonly string[], i: number): boolean {
  return row[i] === '' && (i === 0 || i === row.length - 1);
}

function rule(cell: string, width: number): string {
  const u = Math.max(3, width + 2);
  const left = cell.startsWith(':');
  const right = cell.endsWith(':');
  if (left && right) return ':' + '-'.repeat(Math.max(1, u - 2)) + ':';
  if (left) return ':' + '-'.repeat(Math.max(2, u - 1));
  if (right) return '-'.repeat(Math.max(2, u - 1)) + ':';
  return '-'.repeat(u);
}

/**
 * Formats rows of cells (each row as split at "|") into aligned lines, one per row.
 * Columns are measured position by position in UTF-16 code units; separator cells count as 3.
 */
export function formatTableRows(rows: readonly (readonly string[])[]): string[] {
  const widths: number[] = [];
  for (const row of rows) {
    row.forEach((cell, i) => {
      if (isOuter(row, i)) return;
      const w = isSeparatorCell(cell) ? 3 : cell.trim().length;
      if (!(widths[i] >= w)) widths[i] = w;
    });
  }
  return rows.map((row) =>
    row
      .map((cell, i) => {
        if (isOuter(row, i)) return '';
        const text = cell.trim();
        const width = widths[i];
        if (SEPARATOR.test(text)) return rule(text, width);
        return ' ' + text.padEnd(width) + ' ';
      })
      .join('|'),
  );
}
