import type { Element, ElementContent, Root, RootContent } from 'hast';
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import { createElement, Fragment as ReactFragment, useEffect, useRef, useState, type ReactNode } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { PreviewCode } from './DiagramCode';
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
 * Turns the pipeline's tree into React elements. The body of a long table is put in the page a
 * slice of rows at a time (SlicedRows): making and laying out thousands of rows at once would
 * keep the page from answering keys for seconds.
 */
export function hastToReact(tree: Root): ReactNode {
  if (!tree.children.some(isLongTable)) return convert(tree);
  // The long bodies are converted without their rows, which their component puts in later.
  const bodies: ElementContent[][] = [];
  const children = tree.children.map((child): RootContent => {
    if (!isLongTable(child)) return child;
    return {
      ...child,
      children: child.children.map((part) => {
        if (!isLongBody(part)) return part;
        // As in one go, the white space between rows is left out (a body holds no text).
        bodies.push(part.children.filter((row) => row.type !== 'text' || !/^[ \t\n\f\r]*$/.test(row.value)));
        return { ...part, properties: { ...part.properties, [SLICED]: bodies.length - 1 }, children: [] };
      }),
    };
  });
  // Other bodies of the same tree (short ones) are made as they are.
  const tbody = ({ [SLICED_PROP]: which, ...props }: Record<string, unknown>) =>
    which === undefined ? createElement('tbody', props) : createElement(SlicedRows, { rows: bodies[which as number], props });
  return convert({ ...tree, children }, { ...components, tbody } as unknown as Partial<Components>);
}

/** Marks the long bodies: which of them it is (the property, and the attribute it becomes). */
const SLICED = 'dataSlicedBody';
const SLICED_PROP = 'data-sliced-body';

/** Rows of a long body put in the page at first. */
const FIRST_ROWS = 200;

const isLongBody = (node: RootContent | ElementContent): node is Element =>
  // Its children are rows and the line feeds between them.
  node.type === 'element' && node.tagName === 'tbody' && node.children.length > 4 * FIRST_ROWS;

const isLongTable = (node: RootContent): node is Element =>
  node.type === 'element' && node.tagName === 'table' && node.children.some(isLongBody);

/**
 * Each step puts in a share of what the body shows already: laying the table out again costs as
 * much as its rows, so a share keeps that cost within the step's own and the steps few. The share
 * halves while steps take over SLOW_MS (down to MIN_SHARE), doubles while they take under FAST_MS
 * (up to MAX_SHARE).
 */
const FIRST_SHARE = 0.25;
const MAX_SHARE = 0.5;
const MIN_SHARE = 0.125;
const SLOW_MS = 500;
const FAST_MS = 150;

/** A frame painted, and then a turn of the page's tasks (keys typed meanwhile come first). */
function afterPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(run)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Bodies still putting their rows in, and who waits for all of them to be in the page.
let bodiesFilling = 0;
let filledWaiters: Array<() => void> = [];

/** Resolves once every long table body in the page holds all its rows (an image reads them all). */
export function allRowsShown(): Promise<void> {
  if (bodiesFilling === 0) return Promise.resolve();
  return new Promise((resolve) => filledWaiters.push(resolve));
}

/** A table body whose rows come into the page a slice per painted frame, FIRST_ROWS at once. */
function SlicedRows({ rows, props }: { rows: ElementContent[]; props: Record<string, unknown> }) {
  const [shown, setShown] = useState(() => Math.min(rows.length, FIRST_ROWS));
  const filling = shown < rows.length;
  useEffect(() => {
    if (!filling) return;
    bodiesFilling++;
    return () => {
      if (--bodiesFilling > 0) return;
      const waiting = filledWaiters;
      filledWaiters = [];
      for (const resolve of waiting) resolve();
    };
  }, [filling]);
  const slices = useRef<{ upTo: number; nodes: ReactNode[] }>({ upTo: 0, nodes: [] });
  const step = useRef({ share: FIRST_SHARE, started: 0 });
  const made = slices.current;
  if (made.upTo < shown) {
    made.nodes.push(createElement(ReactFragment, { key: made.upTo }, convert({ type: 'root', children: rows.slice(made.upTo, shown) })));
    made.upTo = shown;
  }
  useEffect(() => {
    if (shown >= rows.length) return;
    // Without frames (tests) the rest comes at once.
    if (typeof requestAnimationFrame !== 'function') return setShown(rows.length);
    const last = step.current;
    return afterPaint(() => {
      // The step that put the last slice in ends once its frame was painted.
      if (last.started) {
        const took = performance.now() - last.started;
        if (took > SLOW_MS) last.share = Math.max(MIN_SHARE, last.share / 2);
        else if (took < FAST_MS) last.share = Math.min(MAX_SHARE, last.share * 2);
      }
      last.started = performance.now();
      setShown((at) => Math.min(rows.length, at + Math.max(FIRST_ROWS, Math.ceil(at * last.share))));
    });
  }, [shown, rows]);
  return createElement('tbody', props, made.nodes);
}
