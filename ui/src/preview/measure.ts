// Heights of the preview's blocks, learnt by laying them out out of sight (in a document of their
// own, which carries the page's styles), a few at a time while the page is otherwise idle, so that
// a run standing as a box takes the room it will take once rendered. Each block is laid out
// between two marks that margins do not cross; what it takes is kept as the margin above its first
// element, the span from that element's top to its last element's bottom, and the margin below:
// blocks side by side then stack as the page stacks them, their margins meeting.
import type { Element, Root, RootContent } from 'hast';

/** What a block takes in the preview's flow: margins above and below, and the span between. */
export interface BlockBox {
  top: number;
  height: number;
  bottom: number;
}

export const NO_BOX: BlockBox = { top: 0, height: 0, bottom: 0 };

/** Two adjoining margins make one: the largest positive and the most negative add up. */
export const collapse = (a: number, b: number) => Math.max(a, b, 0) + Math.min(a, b, 0);

/** The box of blocks laid out one after another; blocks that take no room are passed through. */
export function stack(boxes: Iterable<BlockBox>): BlockBox {
  let out: BlockBox | null = null;
  for (const box of boxes) {
    if (box.height === 0 && box.top === 0 && box.bottom === 0) continue;
    if (!out) out = { ...box };
    else {
      out.height += collapse(out.bottom, box.top) + box.height;
      out.bottom = box.bottom;
    }
  }
  return out ?? NO_BOX;
}

/** Where the preview's text runs: the width inside its padding. */
export function contentWidth(preview: HTMLElement): number {
  const style = getComputedStyle(preview);
  return preview.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
}

export interface MeasureHost {
  preview(): HTMLElement | null;
  /** Blocks not measured yet, in document order, as [index in the document, id]. */
  pending(): Iterable<[number, number]>;
  tree(id: number): Root | undefined;
  /** Measures learnt, by id, with the indices they were asked for. */
  measured(results: Array<{ index: number; id: number; box: BlockBox }>): void;
  /**
   * Measures learnt since the last call are to show in the page. Laying the page out again takes
   * far longer than a slice: it comes at most once every RELAYOUT_MS while measuring goes on, and
   * once when it ends.
   */
  relayout(): void;
  /** The preview's width changed: every measure is to be learnt again. */
  reset(): void;
}

export interface Measurer {
  /**
   * Measures what is pending in slices that leave the page free to answer, one per frame,
   * starting a moment after the last change and the last key, once they have been painted; and
   * not before the page is first scrolled (see MOVED).
   */
  schedule(): void;
  dispose(): void;
}

const SLICE_MS = 8;
const AFTER_CHANGE_MS = 250;
/** Nothing is measured while keys come: a slice would stand between a key and its paint. */
const AFTER_KEY_MS = 600;
// Blocks laid out together: a few, so that a slice keeps near its time (a table takes a while).
const BATCH = 8;
const RELAYOUT_MS = 1000;
/** Blocks laid out in one document before it is dropped for a fresh one. */
const BLOCKS_PER_DOCUMENT = 2000;
const MARK = '<div class="preview-measure-mark"></div>';
/**
 * The measures serve moving through the document: the preview's waiting runs take the room they
 * will take, so that a scroll (of either pane) lands where it would with everything rendered. A
 * document only opened and read or edited where it opens needs none of them, and laying out every
 * block of it costs memory (10 to 20 MB for a document of 100 KB) and time while the
 * program starts; so nothing is measured until something in the page is first scrolled.
 */
const MOVED = 'scroll';
const STYLE_COPIED = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'lineHeight', 'letterSpacing', 'wordSpacing'] as const;

type ToHtml = typeof import('hast-util-to-html').toHtml;

/** Images are laid out without loading them: nothing is fetched for blocks out of sight. */
function withoutSources(node: Root | RootContent): void {
  if (node.type !== 'element' && node.type !== 'root') return;
  if (node.type === 'element' && (node as Element).tagName === 'img') {
    delete node.properties.src;
    delete node.properties.srcSet;
  }
  for (const child of node.children) withoutSources(child);
}

/**
 * A document of its own, out of sight, holding the page's styles and a sheet to lay blocks out in.
 * A document keeps much of what laying text out made (about a kilobyte a block) for as long as it
 * lives: measured in the page itself, a long document would leave the page that much larger for
 * good, so the blocks go to a document that is dropped after a while for a fresh one.
 */
function openRoom(): { frame: HTMLIFrameElement; sheet: HTMLElement; blocks: number } {
  const frame = document.createElement('iframe');
  frame.className = 'preview-measure-frame';
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  // The page's size, so that rules for the size of the window apply there as here.
  frame.style.width = `${window.innerWidth}px`;
  frame.style.height = `${window.innerHeight}px`;
  document.body.appendChild(frame);
  const doc = frame.contentDocument!;
  for (const [from, to] of [
    [document.documentElement, doc.documentElement],
    [document.body, doc.body],
  ]) {
    for (const { name, value } of Array.from(from.attributes)) to.setAttribute(name, value);
  }
  const style = doc.createElement('style');
  style.textContent = pageStyles();
  doc.head.appendChild(style);
  const sheet = doc.createElement('div');
  sheet.className = 'preview-measure';
  doc.body.appendChild(sheet);
  return { frame, sheet, blocks: 0 };
}

/** The rules of every style sheet of the page, as text. */
function pageStyles(): string {
  const parts: string[] = [];
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      for (const rule of Array.from(sheet.cssRules)) parts.push(rule.cssText);
    } catch {
      // A sheet whose rules cannot be read (another origin) is left out.
    }
  }
  return parts.join('\n');
}

export function createMeasurer(host: MeasureHost): Measurer {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame: number | null = null;
  let disposed = false;
  let toHtml: ToHtml | null = null;
  let loading = false;
  let width = 0;
  /** Measures learnt that the page does not show yet, and when it last showed them. */
  let unshown = false;
  let shownAt = -Infinity;
  let keyAt = -Infinity;

  const onKey = () => {
    keyAt = performance.now();
    if (timer !== null || frame !== null) later(AFTER_KEY_MS);
  };
  window.addEventListener('keydown', onKey, true);
  /** Something in the page was scrolled; until then a schedule is only noted. */
  let moved = false;
  let asked = false;
  const onMoved = () => {
    moved = true;
    window.removeEventListener(MOVED, onMoved, true);
    if (asked) schedule();
  };
  // Scrolls do not bubble: they are heard on their way down.
  window.addEventListener(MOVED, onMoved, true);

  function schedule() {
    asked = true;
    if (moved) later(Math.max(AFTER_CHANGE_MS, keyAt + AFTER_KEY_MS - performance.now()));
  }

  function cancel() {
    if (timer !== null) clearTimeout(timer);
    if (frame !== null) cancelAnimationFrame(frame);
    timer = null;
    frame = null;
  }

  function later(ms: number) {
    cancel();
    if (!disposed) timer = setTimeout(slice, ms);
  }

  /** The next slice comes once the next frame is painted: what a key typed meanwhile changed is
   * painted first, however many slices are left. */
  function afterFrame() {
    if (typeof requestAnimationFrame !== 'function') return later(0);
    cancel();
    if (!disposed)
      frame = requestAnimationFrame(() => {
        frame = null;
        later(0);
      });
  }

  /** The document blocks are laid out in, and how many it has laid out. */
  let room: { frame: HTMLIFrameElement; sheet: HTMLElement; blocks: number } | null = null;

  function dropRoom() {
    room?.frame.remove();
    room = null;
  }

  /** The sheet to lay blocks out in, as wide as the preview's text and in its font. */
  function prepareSheet(preview: HTMLElement, w: number): HTMLElement {
    // A document that has laid out its share is dropped for a fresh one at the next slice.
    if (room && room.blocks >= BLOCKS_PER_DOCUMENT) dropRoom();
    if (!room) room = openRoom();
    const sheet = room.sheet;
    const style = getComputedStyle(preview);
    for (const name of STYLE_COPIED) sheet.style[name] = style[name];
    sheet.style.width = `${w}px`;
    return sheet;
  }

  function measure(into: HTMLElement, batch: Array<[number, number, Root]>) {
    const html: string[] = [MARK];
    for (const [, , tree] of batch) {
      withoutSources(tree);
      html.push(toHtml!(tree, { allowDangerousHtml: true }), MARK);
    }
    into.innerHTML = html.join('');
    const marks = into.getElementsByClassName('preview-measure-mark');
    const results = batch.map(([index, id], i) => {
      const mark = marks[i];
      const next = marks[i + 1];
      const first = mark.nextElementSibling;
      const last = next.previousElementSibling;
      if (!first || first === next || !last) return { index, id, box: NO_BOX };
      const markTop = mark.getBoundingClientRect().top;
      const firstTop = first.getBoundingClientRect().top;
      const lastBottom = last.getBoundingClientRect().bottom;
      const nextTop = next.getBoundingClientRect().top;
      return { index, id, box: { top: firstTop - markTop, height: lastBottom - firstTop, bottom: nextTop - lastBottom } };
    });
    into.textContent = '';
    return results;
  }

  function slice() {
    timer = null;
    const preview = host.preview();
    if (disposed || !preview?.isConnected) return;
    const w = contentWidth(preview);
    // Not laid out (hidden, or no layout at all): nothing to learn.
    if (!(w > 0)) return;
    if (!toHtml) {
      if (!loading) {
        loading = true;
        import('hast-util-to-html').then(
          (module) => {
            toHtml = module.toHtml;
            later(0);
          },
          () => undefined,
        );
      }
      return;
    }
    if (w !== width) {
      if (width > 0) host.reset();
      width = w;
    }
    let into: HTMLElement | null = null;
    const started = performance.now();
    const learnt: Array<{ index: number; id: number; box: BlockBox }> = [];
    let more = false;
    const pending = host.pending()[Symbol.iterator]();
    while (performance.now() - started < SLICE_MS) {
      const batch: Array<[number, number, Root]> = [];
      while (batch.length < BATCH) {
        const step = pending.next();
        if (step.done) break;
        const [index, id] = step.value;
        const tree = host.tree(id);
        if (tree) batch.push([index, id, tree]);
      }
      if (batch.length === 0) break;
      into ??= prepareSheet(preview, w);
      learnt.push(...measure(into, batch));
      room!.blocks += batch.length;
      more = batch.length >= BATCH;
      if (!more) break;
    }
    if (learnt.length > 0) {
      host.measured(learnt);
      unshown = true;
    }
    const now = performance.now();
    if (unshown && (!more || now - shownAt >= RELAYOUT_MS)) {
      unshown = false;
      shownAt = now;
      host.relayout();
    }
    if (more) afterFrame();
    // What is left is a change now and then: its few blocks take a fresh document.
    else dropRoom();
  }

  return {
    schedule,
    dispose() {
      disposed = true;
      cancel();
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener(MOVED, onMoved, true);
      dropRoom();
    },
  };
}
