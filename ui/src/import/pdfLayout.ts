// Rebuilds a document's structure from the positions of its text runs: lines from vertical
// positions, tables from text aligned in columns, headings from font size against the body text,
// lists from leading markers, bold and italic from font names. Pure functions; the PDF reading
// lives in pdfConvert.ts.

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
export const COLUMN_TOLERANCE = 15;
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

/** Column centres: every non-blank item's x, sorted and clustered around running means. */
export function columnCentres(lines: PdfLine[]): number[] {
  const xs = lines.flatMap((l) => l.items.filter((i) => !isBlank(i.text)).map((i) => i.x)).sort((a, b) => a - b);
  const clusters: Array<{ sum: number; count: number }> = [];
  for (const x of xs) {
    const last = clusters[clusters.length - 1];
    if (last && Math.abs(x - last.sum / last.count) <= COLUMN_TOLERANCE) {
      last.sum += x;
      last.count += 1;
    } else clusters.push({ sum: x, count: 1 });
  }
  return clusters.map((c) => c.sum / c.count);
}

function nearestColumn(x: number, centres: number[]): number {
  let best = 0;
  for (let i = 1; i < centres.length; i++) if (Math.abs(x - centres[i]) < Math.abs(x - centres[best])) best = i;
  return best;
}

/** A line's cell texts by column (non-blank items only, in x order, joined with one space). */
function cellsOf(line: PdfLine, centres: number[]): Map<number, string> {
  const parts = new Map<number, string[]>();
  for (const item of line.items) {
    if (isBlank(item.text)) continue;
    const col = nearestColumn(item.x, centres);
    parts.set(col, [...(parts.get(col) ?? []), item.text]);
  }
  return new Map([...parts].map(([col, texts]) => [col, texts.join(' ')]));
}

type TableBlock = Extract<PdfBlock, { type: 'table' }>;

/** Table blocks found in the line list, and which lines they took. */
export function findTables(lines: PdfLine[]): { tables: TableBlock[]; used: Set<number> } {
  const tables: TableBlock[] = [];
  const used = new Set<number>();
  if (lines.length < 2) return { tables, used };
  const centres = columnCentres(lines);
  if (centres.length < 2) return { tables, used };
  const cells = lines.map((l) => cellsOf(l, centres));
  let i = 0;
  while (i < lines.length) {
    if (cells[i].size < 2) {
      i++;
      continue;
    }
    let end = i + 1;
    while (end < lines.length && cells[end].size >= 2) end++;
    if (end - i >= 2) {
      const columns = [...new Set(cells.slice(i, end).flatMap((c) => [...c.keys()]))].sort((a, b) => a - b);
      const rows = cells.slice(i, end).map((c) => columns.map((col) => c.get(col) ?? ''));
      const filled = (row: string[]) => row.filter((cell) => !isBlank(cell)).length;
      if (!rows.slice(1).some((row) => filled(row) > filled(rows[0]))) {
        tables.push({ type: 'table', headers: rows[0], rows: rows.slice(1) });
        for (let k = i; k < end; k++) used.add(k);
      }
    }
    i = end;
  }
  return { tables, used };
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

/** The whole document's blocks: tables first, then text and lists, then images. */
export function layoutBlocks(lines: PdfLine[], images: string[]): PdfBlock[] {
  const { tables, used } = findTables(lines);
  const rest = lines.filter((_, i) => !used.has(i));
  return [
    ...tables,
    ...textBlocks(rest, bodyFontSize(lines)),
    ...images.map((src): PdfBlock => ({ type: 'image', src, altText: '' })),
  ];
}
