import type { Element, ElementContent, Root, RootContent } from 'hast';
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import { createElement, memo, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { PreviewCode } from './DiagramCode';
import { textOf } from './hastText';
import { LocalImage } from './LocalImage';

// Stable component identities: a re-render never remounts unchanged parts of the preview.
const components = { img: LocalImage, code: PreviewCode } as unknown as Partial<Components>;

const convert = (tree: Root, withComponents: Partial<Components> = components): ReactNode =>
  toJsxRuntime(tree, {
    Fragment,
    components: withComponents,
    ignoreInvalidStyle: true,
    jsx,
    jsxs,
    passKeys: true,
  });

/**
 * Turns the pipeline's tree into React elements. A long table is shown as its head and first
 * rows, in a table laid out as any other, followed by the rest of its rows in parts of their own
 * (LongTableRest): each part a table with the first one's column widths, laid out only when it
 * comes near the view. Laying out thousands of rows as one table would keep the page from
 * answering keys for seconds, and would be done again each time a row came in.
 */
export function hastToReact(tree: Root): ReactNode {
  if (!tree.children.some(isLongTable)) return convert(tree);
  // The rest of each long table is made by its component, from here, found by a mark that the
  // document's own HTML cannot make.
  const rests = new Map<string, ElementContent[][]>();
  const mark = () => `${rests.size}:${Math.random()}`;
  const children = tree.children.map((child): RootContent => {
    if (!isLongTable(child)) return child;
    const rest: ElementContent[][] = [];
    const head: Element = {
      ...child,
      children: child.children.map((part) => {
        if (!isLongBody(part)) return part;
        // As in one go, the white space between rows is left out (a body holds no text).
        const rows = part.children.filter((row) => row.type !== 'text' || !/^[ \t\n\f\r]*$/.test(row.value));
        for (let at = FIRST_ROWS; at < rows.length; at += PART_ROWS) rest.push(rows.slice(at, at + PART_ROWS));
        return { ...part, children: rows.slice(0, FIRST_ROWS) };
      }),
    };
    head.children.push(sizer(rest));
    const which = mark();
    rests.set(which, rest);
    return {
      type: 'element',
      tagName: 'div',
      properties: { className: ['preview-long-table'] },
      children: [head, { type: 'element', tagName: 'div', properties: { [REST]: which }, children: [] }],
    };
  });
  const div = (props: Record<string, unknown>) => {
    const parts = rests.get(String(props[REST_PROP]));
    return parts ? createElement(LongTableRest, { parts }) : createElement('div', props);
  };
  return convert({ ...tree, children }, { ...components, div } as unknown as Partial<Components>);
}

/**
 * A row of no height below the first part whose cells hold, for each column, the longest text of
 * the rows in the further parts (shown by the style sheet, not part of the text): the first
 * part's columns are laid out wide enough for them.
 */
function sizer(parts: ElementContent[][]): Element {
  const longest: string[] = [];
  for (const rows of parts)
    for (const row of rows) {
      if (row.type !== 'element') continue;
      let column = 0;
      for (const cell of row.children) {
        if (cell.type !== 'element') continue;
        const text = textOf(cell);
        if (text.length > (longest[column]?.length ?? 0)) longest[column] = text;
        column++;
      }
    }
  const cells: Element[] = Array.from(longest, (text) => ({
    type: 'element',
    tagName: 'td',
    properties: { dataSize: text ?? '' },
    children: [],
  }));
  return {
    type: 'element',
    tagName: 'tfoot',
    properties: { className: ['preview-table-sizer'], ariaHidden: 'true' },
    children: [{ type: 'element', tagName: 'tr', properties: {}, children: cells }],
  };
}

/** Marks where the rest of a long table goes (the property, and the attribute it becomes). */
const REST = 'dataLongTableRest';
const REST_PROP = 'data-long-table-rest';

/** Rows of a long table in its first part, and in each further part. */
const FIRST_ROWS = 200;
const PART_ROWS = 250;

const isLongBody = (node: RootContent | ElementContent): node is Element =>
  // Its children are rows and the line feeds between them.
  node.type === 'element' && node.tagName === 'tbody' && node.children.length > 4 * FIRST_ROWS;

const isLongTable = (node: RootContent): node is Element =>
  node.type === 'element' && node.tagName === 'table' && node.children.some(isLongBody);

/** Parts put in the page in one step (a painted frame each). */
const PARTS_A_STEP = 8;

/** A frame painted, and then a turn of the page's tasks (keys typed meanwhile come first). */
function afterPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(run)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Long tables still putting their rows in, and who waits for all of them to be in the page.
let tablesFilling = 0;
let filledWaiters: Array<() => void> = [];

/** Resolves once every long table in the page holds all its rows (an image reads them all). */
export function allRowsShown(): Promise<void> {
  if (tablesFilling === 0) return Promise.resolve();
  return new Promise((resolve) => filledWaiters.push(resolve));
}

/** The columns of a long table's first part, as laid out: the width of each, and of the whole. */
interface Columns {
  widths: number[];
  table: number;
  /** The height of a row, for the parts not laid out yet. */
  row: number;
}

function columnsOf(table: HTMLTableElement): Columns | null {
  const body = table.tBodies[table.tBodies.length - 1];
  const first = body?.rows[0];
  if (!first) return null;
  const widths = [...first.cells].map((cell) => cell.getBoundingClientRect().width);
  return { widths, table: table.getBoundingClientRect().width, row: body.getBoundingClientRect().height / body.rows.length };
}

const sameColumns = (a: Columns | null, b: Columns | null) =>
  a === b || (!!a && !!b && a.table === b.table && a.widths.join() === b.widths.join());

/**
 * The rows of a long table after its first part: parts of rows, a few more each painted frame,
 * each a table with the columns of the first (measured once it is laid out, and again whenever it
 * changes size).
 */
function LongTableRest({ parts }: { parts: ElementContent[][] }) {
  const place = useRef<HTMLDivElement>(null);
  const [columns, setColumns] = useState<Columns | null>(null);
  const [shown, setShown] = useState(0);
  const filling = shown < parts.length;
  useEffect(() => {
    if (!filling) return;
    tablesFilling++;
    return () => {
      if (--tablesFilling > 0) return;
      const waiting = filledWaiters;
      filledWaiters = [];
      for (const resolve of waiting) resolve();
    };
  }, [filling]);
  useLayoutEffect(() => {
    const first = place.current?.previousElementSibling;
    if (!(first instanceof HTMLTableElement)) return;
    const measure = () => setColumns((was) => {
      const now = columnsOf(first);
      return sameColumns(was, now) ? was : now;
    });
    measure();
    if (typeof ResizeObserver !== 'function') return;
    const watch = new ResizeObserver(measure);
    watch.observe(first);
    return () => watch.disconnect();
  }, []);
  useEffect(() => {
    if (shown >= parts.length) return;
    // Without frames (tests) the rest comes at once.
    if (typeof requestAnimationFrame !== 'function') return setShown(parts.length);
    return afterPaint(() => setShown((at) => Math.min(parts.length, at + PARTS_A_STEP)));
  }, [shown, parts]);
  // Each part's rows are made once, when it is first shown.
  const made = useRef<{ of: ElementContent[][]; rows: ReactNode[] }>({ of: parts, rows: [] });
  if (made.current.of !== parts) made.current = { of: parts, rows: [] };
  const rows = made.current.rows;
  while (rows.length < shown) rows.push(convert({ type: 'root', children: parts[rows.length] }));
  return createElement(
    'div',
    { ref: place, className: 'preview-table-rest' },
    rows.slice(0, shown).map((part, i) => createElement(TablePart, { key: i, rows: part, columns, count: parts[i].length })),
  );
}

/** One part of a long table's rows, laid out only near the view. */
const TablePart = memo(function TablePart({ rows, columns, count }: { rows: ReactNode; columns: Columns | null; count: number }) {
  const style: CSSProperties | undefined = columns
    ? { containIntrinsicSize: `auto ${Math.ceil(columns.row * count)}px` }
    : undefined;
  const table: CSSProperties | undefined = columns ? { tableLayout: 'fixed', width: columns.table } : undefined;
  return createElement(
    'div',
    { className: 'preview-table-part', style },
    createElement(
      'table',
      { style: table },
      columns && createElement('colgroup', null, columns.widths.map((width, i) => createElement('col', { key: i, style: { width } }))),
      createElement('tbody', null, rows),
    ),
  );
});
