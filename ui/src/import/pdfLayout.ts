// Rebuilds a document's structure from the positions of its text runs: lines from vertical
// positions, the reading order of pages set in two columns, tables from cells that line up in
// columns, headings from font size against the body text, lists from leading markers, bold and
// italic from font names. Pure functions; the PDF reading lives in pdfConvert.ts.

/** A positioned text run in page space (y grows upward from the bottom edge). */
export interface PdfTextItem {
  text: string;
  x: number;
  y: number;
  width: number;
  height: number;
  fontSize: number;
  fontName: string;
  isBold: boolean;
  isItalic: boolean;
}

export interface PdfLine {
  items: PdfTextItem[];
  avgFontSize: number;
}

export type SpanStyle = 'bold' | 'italic' | 'bolditalic';
export interface FormatSpan {
  start: number;
  end: number;
  style: SpanStyle;
}

export type PdfBlock =
  | { type: 'heading'; level: 1 | 2 | 3 | 4; text: string; formatting: FormatSpan[] }
  | { type: 'paragraph'; text: string; formatting: FormatSpan[] }
  | { type: 'list'; ordered: boolean; items: string[] }
  | { type: 'table'; headers: string[]; rows: string[][] }
  | { type: 'image'; src: string; altText: string };

export const LINE_TOLERANCE = 3;
export const DEFAULT_BODY_SIZE = 12;
const HEADING_RATIOS: Array<[number, 1 | 2 | 3 | 4]> = [
  [2, 1],
  [1.6, 2],
  [1.3, 3],
  [1.1, 4],
];
const BULLETS = ['•', '–', '-', '▪'];
const NUMBERED = /^\d+[.)]\s/;

export const styleOfFont = (fontName: string) => {
  const name = fontName.toLowerCase();
  return { isBold: name.includes('bold'), isItalic: name.includes('italic') || name.includes('oblique') };
};

const isBlank = (text: string) => text.trim() === '';

/**
 * Lines of one page, top to bottom. Items are ordered by descending y, then ascending x, then
 * arrival (one total order, so every engine sorts alike); an item joins the open line while its
 * y is within the tolerance of the line's first item.
 */
export function groupLines(items: PdfTextItem[]): PdfLine[] {
  const sorted = items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => b.item.y - a.item.y || a.item.x - b.item.x || a.index - b.index)
    .map((e) => e.item);
  const lines: PdfLine[] = [];
  let open: PdfTextItem[] = [];
  let anchor = 0;
  const close = () => {
    if (open.length === 0) return;
    const inX = open
      .map((item, index) => ({ item, index }))
      .sort((a, b) => a.item.x - b.item.x || a.index - b.index)
      .map((e) => e.item);
    lines.push({ items: inX, avgFontSize: inX.reduce((sum, i) => sum + i.fontSize, 0) / inX.length });
    open = [];
  };
  for (const item of sorted) {
    if (open.length > 0 && Math.abs(item.y - anchor) <= LINE_TOLERANCE) {
      open.push(item);
      continue;
    }
    close();
    open = [item];
    anchor = item.y;
  }
  close();
  return lines;
}

/** The most frequent font size (rounded), the first met winning a tie; 12 without items. */
export function bodyFontSize(lines: PdfLine[]): number {
  const counts = new Map<number, number>();
  for (const line of lines) for (const item of line.items) {
    const size = Math.round(item.fontSize);
    counts.set(size, (counts.get(size) ?? 0) + 1);
  }
  let best = DEFAULT_BODY_SIZE;
  let bestCount = 0;
  for (const [size, count] of counts) if (count > bestCount) [best, bestCount] = [size, count];
  return best;
}

/** A stretch of a line between wide gaps: one table cell, or one column's part of the line. */
interface Cell {
  items: PdfTextItem[];
  x0: number;
  x1: number;
  text: string;
}

/** A gap this many times the line's font size or wider separates cells; spaces between words are far narrower. */
export const CELL_GAP_EM = 1.2;

/** Where an item ends; runs reported without a width are taken as half an em per character. */
const endOf = (item: PdfTextItem) => item.x + (item.width > 0 ? item.width : item.text.length * item.fontSize * 0.5);

/** The line's cells, left to right; blank runs belong to no cell of their own. */
function cellsOf(line: PdfLine): Cell[] {
  const cells: Cell[] = [];
  const gap = CELL_GAP_EM * line.avgFontSize;
  let open: Cell | undefined;
  for (const item of line.items) {
    if (isBlank(item.text)) {
      if (open) open.items.push(item);
      continue;
    }
    if (!open || item.x - open.x1 > gap) {
      open = { items: [], x0: item.x, x1: endOf(item), text: '' };
      cells.push(open);
    }
    open.items.push(item);
    open.x1 = Math.max(open.x1, endOf(item));
  }
  for (const cell of cells) cell.text = cell.items.map((i) => i.text).join('').trim();
  return cells;
}

const lineOf = (items: PdfTextItem[]): PdfLine => ({ items, avgFontSize: items.reduce((sum, i) => sum + i.fontSize, 0) / items.length });

/** Cells shorter than this on average are table cells, not the lines of a text column. */
const COLUMN_TEXT_LENGTH = 20;

/**
 * The x of a gutter that splits the page's narrow cells into a left and a right group of at least
 * three each and that as few cells cross as possible (a title may); the middle of the widest such
 * gap. Undefined when there is none.
 */
function findGutter(cells: Cell[]): number | undefined {
  if (cells.length < 6) return undefined;
  const minX = Math.min(...cells.map((c) => c.x0));
  const maxX = Math.max(...cells.map((c) => c.x1));
  const narrow = cells.filter((c) => c.x1 - c.x0 < 0.6 * (maxX - minX));
  const allowed = Math.max(2, Math.floor(0.1 * narrow.length));
  let best: { crossing: number; from: number; to: number } | undefined;
  let run: { crossing: number; from: number; to: number } | undefined;
  for (let x = Math.ceil(minX); x <= maxX; x++) {
    let crossing = 0;
    let left = 0;
    let right = 0;
    for (const c of narrow) {
      if (c.x1 <= x) left++;
      else if (c.x0 >= x) right++;
      else crossing++;
    }
    const usable = left >= 3 && right >= 3 && crossing <= allowed;
    if (usable && run && run.crossing === crossing && run.to === x - 1) run.to = x;
    else run = usable ? { crossing, from: x, to: x } : undefined;
    if (run && (!best || run.crossing < best.crossing || (run.crossing === best.crossing && run.to - run.from > best.to - best.from))) {
      best = { ...run };
    }
  }
  return best && (best.from + best.to) / 2;
}

/**
 * One page's lines in reading order. Where the page sets text in two columns (lines, or halves of
 * lines, on both sides of a gutter, each side reading as running text), each stretch between the
 * lines that cross the gutter reads its left column top to bottom, then its right column. Other
 * pages keep their lines as they are.
 */
export function readingOrder(lines: PdfLine[]): PdfLine[] {
  const cells = lines.map(cellsOf);
  const gutter = findGutter(cells.flat());
  if (gutter === undefined) return lines;
  const out: PdfLine[] = [];
  let section: number[] = [];
  const flush = () => {
    const sides = section.flatMap((i) => cells[i]);
    const left = sides.filter((c) => c.x1 <= gutter);
    const right = sides.filter((c) => c.x0 >= gutter);
    const prose = (side: Cell[]) => side.length >= 2 && side.reduce((n, c) => n + c.text.length, 0) / side.length >= COLUMN_TEXT_LENGTH;
    if (prose(left) && prose(right)) out.push(...[...left, ...right].map((c) => lineOf(c.items)));
    else out.push(...section.map((i) => lines[i]));
    section = [];
  };
  lines.forEach((line, i) => {
    if (cells[i].some((c) => c.x0 < gutter && c.x1 > gutter)) {
      flush();
      out.push(line);
    } else section.push(i);
  });
  flush();
  return out;
}

/** One page's lines, top to bottom, in reading order. */
export const pageLines = (items: PdfTextItem[]): PdfLine[] => readingOrder(groupLines(items));

type TableBlock = Extract<PdfBlock, { type: 'table' }>;

/**
 * The columns of a run of rows: the cells' spans merged where they overlap. Undefined when the
 * cells do not line up (two cells of one row fall in one column), or when fewer than two columns
 * come out.
 */
function runColumns(rows: Cell[][]): Array<[number, number]> | undefined {
  const spans = rows.flat().map((c): [number, number] => [c.x0, c.x1]).sort((a, b) => a[0] - b[0]);
  const columns: Array<[number, number]> = [];
  for (const [x0, x1] of spans) {
    const last = columns[columns.length - 1];
    if (last && x0 <= last[1]) last[1] = Math.max(last[1], x1);
    else columns.push([x0, x1]);
  }
  if (columns.length < 2) return undefined;
  for (const row of rows) {
    const used = row.map((c) => columns.findIndex(([x0, x1]) => c.x0 >= x0 && c.x1 <= x1));
    if (new Set(used).size !== used.length) return undefined;
  }
  return columns;
}

/**
 * Table blocks found in the line list, where each starts, and which lines they took. A table is a
 * run of two or more lines of two or more cells whose cells line up in the same columns, and no
 * later row of which fills more cells than its first (the header).
 */
export function findTables(lines: PdfLine[]): { tables: TableBlock[]; starts: number[]; used: Set<number> } {
  const tables: TableBlock[] = [];
  const starts: number[] = [];
  const used = new Set<number>();
  const cells = lines.map(cellsOf);
  let i = 0;
  while (i < lines.length) {
    if (cells[i].length < 2) {
      i++;
      continue;
    }
    let end = i + 1;
    while (end < lines.length && cells[end].length >= 2) end++;
    const columns = end - i >= 2 ? runColumns(cells.slice(i, end)) : undefined;
    if (columns) {
      const rows = cells.slice(i, end).map((row) => {
        const out = columns.map(() => '');
        for (const c of row) out[columns.findIndex(([x0, x1]) => c.x0 >= x0 && c.x1 <= x1)] = c.text;
        return out;
      });
      const filled = (row: string[]) => row.filter((cell) => !isBlank(cell)).length;
      if (!rows.slice(1).some((row) => filled(row) > filled(rows[0]))) {
        tables.push({ type: 'table', headers: rows[0], rows: rows.slice(1) });
        starts.push(i);
        for (let k = i; k < end; k++) used.add(k);
      }
    }
    i = end;
  }
  return { tables, starts, used };
}

/** Spans over the line's joined text, one per styled item, neighbours of one style merged. */
function spansOf(line: PdfLine): FormatSpan[] {
  const spans: FormatSpan[] = [];
  let offset = 0;
  for (const item of line.items) {
    const start = offset;
    offset += item.text.length;
    if (item.text.length === 0 || (!item.isBold && !item.isItalic)) continue;
    const style: SpanStyle = item.isBold && item.isItalic ? 'bolditalic' : item.isBold ? 'bold' : 'italic';
    const last = spans[spans.length - 1];
    if (last && last.end === start && last.style === style) last.end = offset;
    else spans.push({ start, end: offset, style });
  }
  return spans;
}

/** Headings, paragraphs and list items of the lines left outside tables; lists merged. */
export function textBlocks(lines: PdfLine[], bodySize: number): PdfBlock[] {
  const blocks: PdfBlock[] = [];
  const addListItem = (ordered: boolean, text: string) => {
    const last = blocks[blocks.length - 1];
    if (last?.type === 'list' && last.ordered === ordered) last.items.push(text);
    else blocks.push({ type: 'list', ordered, items: [text] });
  };
  for (const line of lines) {
    const text = line.items.map((i) => i.text).join('');
    if (isBlank(text)) continue;
    const lead = text.trimStart();
    const bullet = BULLETS.find((b) => lead.startsWith(b));
    if (bullet) {
      addListItem(false, lead.slice(bullet.length).trimStart());
      continue;
    }
    const numbered = NUMBERED.exec(lead);
    if (numbered) {
      addListItem(true, lead.slice(numbered[0].length));
      continue;
    }
    const ratio = line.avgFontSize / bodySize;
    const level = HEADING_RATIOS.find(([min]) => ratio >= min)?.[1];
    const formatting = spansOf(line);
    blocks.push(level ? { type: 'heading', level, text, formatting } : { type: 'paragraph', text, formatting });
  }
  return blocks;
}

const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

const WRAP: Record<SpanStyle, [string, string]> = {
  bold: ['<strong>', '</strong>'],
  italic: ['<em>', '</em>'],
  bolditalic: ['<strong><em>', '</em></strong>'],
};

/** Escaped text with its spans applied (offsets count characters of the unescaped text). */
export function formatText(text: string, spans: FormatSpan[]): string {
  let out = '';
  let pos = 0;
  for (const span of [...spans].sort((a, b) => a.start - b.start)) {
    const [open, close] = WRAP[span.style];
    out += escapeHtml(text.slice(pos, span.start)) + open + escapeHtml(text.slice(span.start, span.end)) + close;
    pos = span.end;
  }
  return out + escapeHtml(text.slice(pos));
}

export function blockToHtml(block: PdfBlock): string {
  switch (block.type) {
    case 'heading':
      return `<h${block.level}>${formatText(block.text, block.formatting)}</h${block.level}>`;
    case 'paragraph':
      return `<p>${formatText(block.text, block.formatting)}</p>`;
    case 'list': {
      const tag = block.ordered ? 'ol' : 'ul';
      return `<${tag}>${block.items.map((i) => `<li>${escapeHtml(i)}</li>`).join('')}</${tag}>`;
    }
    case 'table': {
      const row = (cells: string[], tag: 'th' | 'td') => `<tr>${cells.map((c) => `<${tag}>${escapeHtml(c)}</${tag}>`).join('')}</tr>`;
      return `<table><thead>${row(block.headers, 'th')}</thead><tbody>${block.rows.map((r) => row(r, 'td')).join('')}</tbody></table>`;
    }
    case 'image':
      return `<img src="${escapeHtml(block.src)}" alt="${escapeHtml(block.altText)}">`;
  }
}

/** The whole document's blocks in reading order, tables where they stand, then the images. */
export function layoutBlocks(lines: PdfLine[], images: string[]): PdfBlock[] {
  const { tables, starts, used } = findTables(lines);
  const body = bodyFontSize(lines);
  const blocks: PdfBlock[] = [];
  let text: PdfLine[] = [];
  const flush = () => {
    blocks.push(...textBlocks(text, body));
    text = [];
  };
  lines.forEach((line, i) => {
    const table = starts.indexOf(i);
    if (table >= 0) {
      flush();
      blocks.push(tables[table]);
    } else if (!used.has(i)) text.push(line);
  });
  flush();
  return [...blocks, ...images.map((src): PdfBlock => ({ type: 'image', src, altText: '' }))];
}
