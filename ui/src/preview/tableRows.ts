// Long tables rendered fast. The Markdown parser spends about half a millisecond on each table row
// (a row's cells go through its general machinery one by one), and every step after it (the HTML
// tree, the HTML parser's pass, the cleaning) costs again per row, so a table of tens of thousands
// of rows would take many seconds. Most rows of such a table are plain: a pipe at the start and at
// the end of the line and, between them, nothing that inline syntax could make anything of. A
// row like that renders to cells of text alone, which are made here directly.
//
// Runs of plain rows after a table's delimiter row are cut out of the text but for their first
// row, the parser reads what is left, and the rows cut out are put back after that first row,
// with positions in the whole text. A plain row opens nothing, so the lines after the run parse
// the same after the run's first row as after its last. The parser remains the judge of what is a
// table: when a run's first row is not a body row of a table at the top level of the document (so
// that no container could end on a line of the run), the whole text is parsed as it is.
//
// The rows cut out wait beside the Markdown tree (`plainRowsOf`) while the HTML steps work on the
// rest; the first row of each run, marked, comes out of them as the model of the others, which
// are then made as HTML rows directly (`putBackPlainRows`). `withPlainRows` puts them in the
// Markdown tree instead.
import type { Element, ElementContent, Root as HastRoot, RootContent as HastContent } from 'hast';
import type { Root, RootContent, Table, TableCell, TableRow } from 'mdast';
import type { Point, Position } from 'unist';
import { TABLE_DELIMITER_ROW } from '../markdown/bounds';

/** Plain rows in a row below which a run is not worth cutting out. */
export const MIN_RUN = 16;

// A pipe at column 0 and one ending the line; between them no character that starts inline syntax
// (escapes, code, emphasis, strike-through, links and images, raw HTML, character references,
// math, emoji short codes and literal links), no tab (columns count it as several) and no control
// character.
const PLAIN_ROW = /^\|[^\\`*_~[\]!<>&$:@\u0000-\u001f\u007f]*\|$/;
const LITERAL_LINK = /www\./i;

const isPlainRow = (line: string) => PLAIN_ROW.test(line) && !LITERAL_LINK.test(line);

interface Line {
  start: number;
  end: number;
  /** Where the next line starts. */
  next: number;
}

interface Run {
  /** The run's first line, kept in the text, and the lines cut out after it. */
  kept: Line;
  cut: Line[];
}

function* linesOf(text: string): Generator<Line> {
  for (let start = 0; start < text.length; ) {
    let end = start;
    while (end < text.length && text.charCodeAt(end) !== 0x0a && text.charCodeAt(end) !== 0x0d) end++;
    const next = end < text.length ? (text.charCodeAt(end) === 0x0d && text.charCodeAt(end + 1) === 0x0a ? end + 2 : end + 1) : end;
    yield { start, end, next };
    start = next;
  }
}

/** Runs of plain rows after a delimiter row, until a line that does not start with a pipe. */
function findRuns(text: string): Run[] {
  const runs: Run[] = [];
  // Quick refusal: no table delimiter row can be there.
  if (!text.includes('|') || !text.includes('-')) return runs;
  let inTable = false;
  let previous = '';
  let run: Line[] = [];
  const close = () => {
    if (run.length >= MIN_RUN) runs.push({ kept: run[0], cut: run.slice(1) });
    run = [];
  };
  for (const line of linesOf(text)) {
    const content = text.slice(line.start, line.end);
    if (inTable && content.startsWith('|')) {
      if (isPlainRow(content)) {
        run.push(line);
      } else {
        close();
      }
    } else {
      close();
      inTable = previous.includes('|') && content.includes('-') && TABLE_DELIMITER_ROW.test(content);
    }
    previous = content;
  }
  close();
  return runs;
}

const point = (line: number, column: number, offset: number): Point => ({ line, column, offset });

/** The row as the parser makes it, on `lineNumber`, starting at `start` in the text. */
export function plainRow(content: string, lineNumber: number, start: number): TableRow {
  const at = (offset: number) => point(lineNumber, offset + 1, start + offset);
  const pipes: number[] = [];
  for (let i = content.indexOf('|'); i >= 0; i = content.indexOf('|', i + 1)) pipes.push(i);
  const cells: TableCell[] = [];
  for (let k = 0; k + 1 < pipes.length; k++) {
    const last = k + 2 === pipes.length;
    let from = pipes[k] + 1;
    let to = pipes[k + 1];
    while (from < to && content.charCodeAt(from) === 0x20) from++;
    while (to > from && content.charCodeAt(to - 1) === 0x20) to--;
    const cell: TableCell = {
      type: 'tableCell',
      children: from < to ? [{ type: 'text', value: content.slice(from, to), position: { start: at(from), end: at(to) } }] : [],
      position: { start: at(pipes[k]), end: at(last ? pipes[k + 1] + 1 : pipes[k + 1]) },
    };
    cells.push(cell);
  }
  return { type: 'tableRow', children: cells, position: { start: at(0), end: at(content.length) } };
}

/** Moves every point of the tree from the shortened text to the whole: past each run's first
 * row, down by the rows cut out before it. */
function restorePoints(tree: Root, keptEnds: number[], linesCut: number[], charsCut: number[]): void {
  const moved = new Set<Point>();
  const move = (p: Point) => {
    if (moved.has(p) || p.offset === undefined) return;
    moved.add(p);
    // The last run whose first row ends at or before the point.
    let low = 0;
    let high = keptEnds.length - 1;
    let r = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (keptEnds[middle] <= p.offset) {
        r = middle;
        low = middle + 1;
      } else high = middle - 1;
    }
    if (r < 0) return;
    p.line += linesCut[r];
    p.offset += charsCut[r];
  };
  const walk = (node: Root | RootContent) => {
    const position: Position | undefined = node.position;
    if (position) {
      move(position.start);
      move(position.end);
    }
    if ('children' in node) for (const child of node.children) walk(child);
  };
  walk(tree);
}

/**
 * Parses `text` with `parse` (the Markdown parser), plain rows of long tables made directly; the
 * tree is the one `parse(text)` gives.
 */
export function parseWithPlainRows(text: string, parse: (text: string) => Root): Root {
  const runs = findRuns(text);
  if (runs.length === 0) return parse(text);
  // The shortened text; for each run, where its first row starts and ends there, and the lines
  // and characters cut out up to its end.
  let shortened = '';
  let from = 0;
  const keptStarts: number[] = [];
  const keptEnds: number[] = [];
  const linesCut: number[] = [];
  const charsCut: number[] = [];
  let lines = 0;
  let chars = 0;
  for (const { kept, cut } of runs) {
    const last = cut[cut.length - 1];
    // The first row takes the place of the last: its line break must be the same.
    if (text.slice(kept.end, kept.next) !== text.slice(last.end, last.next)) return parse(text);
    shortened += text.slice(from, kept.next);
    keptStarts.push(shortened.length - (kept.next - kept.start));
    keptEnds.push(shortened.length);
    lines += cut.length;
    chars += last.next - kept.next;
    linesCut.push(lines);
    charsCut.push(chars);
    from = last.next;
  }
  shortened += text.slice(from);
  const tree = parse(shortened);
  const found = keptStarts.map((offset) => bodyRow(tree, offset));
  if (found.some((f) => f === null)) return parse(text);
  restorePoints(tree, keptEnds, linesCut, charsCut);
  const token = runToken();
  const waiting: PlainRun[] = runs.map((run, r) => {
    const { table, row } = found[r]!;
    const kept = table.children[row];
    const line = kept.position!.start.line;
    const rows = run.cut.map((cut, i) => plainRow(text.slice(cut.start, cut.end), line + 1 + i, cut.start));
    // A table that ended with the first row ends with the last one cut out.
    const keptEnd = kept.position!.end;
    if (table.position && table.position.end.offset === keptEnd.offset) table.position.end = { ...rows[rows.length - 1].position!.end };
    const mark = `${token}:${r}`;
    kept.data = { ...kept.data, hProperties: { ...kept.data?.hProperties, [RUN_MARK]: mark } };
    return { table, row: kept, rows, mark };
  });
  tree.data = { ...tree.data, [PLAIN_RUNS]: waiting } as Root['data'];
  return tree;
}

/**
 * A run of plain rows waiting beside the tree: the table, the run's first row, the rows cut out
 * after it, and the mark its first row carries into the HTML tree.
 */
interface PlainRun {
  table: Table;
  row: TableRow;
  rows: TableRow[];
  mark: string;
}

/** Where the rows wait (the tree's data) and the mark of a run's first row (its HTML property). */
const PLAIN_RUNS = 'plainRows';
const RUN_MARK = 'dataPlainRun';

/**
 * The marks' common part, new for each parse. A document's raw HTML may carry the same property
 * (`<tr data-plain-run="0">`), but it cannot know this value: only the rows marked here are taken
 * for runs, and any other keeps the property as the parser made it.
 */
function runToken(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The runs of rows waiting beside `tree` (none when it was parsed whole). */
const plainRowsOf = (tree: Root): PlainRun[] => ((tree.data as Record<string, unknown> | undefined)?.[PLAIN_RUNS] as PlainRun[] | undefined) ?? [];

/** Puts the waiting rows in the Markdown tree, as the parser would have made it. */
export function withPlainRows(tree: Root): Root {
  const runs = plainRowsOf(tree);
  for (const { table, row, rows } of runs) {
    const data = row.data!;
    delete data.hProperties![RUN_MARK];
    if (Object.keys(data.hProperties!).length === 0) delete data.hProperties;
    if (Object.keys(data).length === 0) delete row.data;
    table.children.splice(table.children.indexOf(row) + 1, 0, ...rows);
  }
  if (tree.data) {
    delete (tree.data as Record<string, unknown>)[PLAIN_RUNS];
    if (Object.keys(tree.data).length === 0) delete tree.data;
  }
  return tree;
}

/**
 * Puts the rows waiting beside `markdown` in `html`, the HTML tree made of it: after the row each
 * run's first row became, made like it (its cells' properties, the white space between them) with
 * their own text and positions. A run whose first row did not come through (the cleaning dropped
 * what held it) is left out with it.
 */
export function putBackPlainRows(html: HastRoot, markdown: Root): void {
  // Each run once, after the row carrying its own mark.
  const waiting = new Map(plainRowsOf(markdown).map((run) => [run.mark, run]));
  if (waiting.size === 0) return;
  const visit = (parent: HastRoot | Element) => {
    for (let i = 0; i < parent.children.length && waiting.size > 0; i++) {
      const child = parent.children[i];
      if (child.type !== 'element') continue;
      const mark = child.properties[RUN_MARK];
      const run = child.tagName === 'tr' && typeof mark === 'string' ? waiting.get(mark) : undefined;
      if (run) {
        waiting.delete(run.mark);
        delete child.properties[RUN_MARK];
        const made = run.rows.map((row) => likeRow(child, row));
        // The white space between rows, as between the model and what follows it.
        const between = parent.children[i + 1]?.type === 'text' ? (parent.children[i + 1] as HastContent) : null;
        const added: HastContent[] = [];
        for (const tr of made) {
          if (between) added.push(unplaced(between));
          added.push(tr);
        }
        parent.children.splice(i + 1, 0, ...(added as ElementContent[]));
        // A body that ended with the first row ends with the last one put back.
        const end = parent.position?.end;
        if (end && made.length > 0 && end.offset === child.position?.end.offset) parent.position!.end = { ...made[made.length - 1].position!.end };
        i += added.length;
      } else visit(child);
    }
  };
  visit(html);
}

/** A copy of a node without children, without its position. */
function unplaced<T extends HastContent>(node: T): T {
  const { position: _, ...rest } = node;
  return rest as T;
}

/** The HTML row of `row`, made like `model` (a row of the same table). */
function likeRow(model: Element, row: TableRow): Element {
  let column = 0;
  const children = model.children.map((node): ElementContent => {
    if (node.type !== 'element') return unplaced(node);
    const cell = row.children[column++];
    const made: Element = { type: 'element', tagName: node.tagName, properties: { ...node.properties }, children: [] };
    if (cell) {
      made.position = cell.position;
      const text = cell.children[0];
      if (text) made.children.push({ type: 'text', value: (text as { value: string }).value, position: text.position });
    }
    return made;
  });
  return { type: 'element', tagName: 'tr', properties: { ...model.properties }, children, position: row.position };
}

/** The body row of a table at the document's top level starting at `offset`, with its table. */
function bodyRow(tree: Root, offset: number): { table: Table; row: number } | null {
  for (const node of tree.children) {
    if (node.type !== 'table') continue;
    const start = node.position?.start.offset ?? -1;
    const end = node.position?.end.offset ?? -1;
    if (offset < start || offset > end) continue;
    const row = node.children.findIndex((r) => r.position?.start.offset === offset);
    return row >= 1 ? { table: node, row } : null;
  }
  return null;
}
