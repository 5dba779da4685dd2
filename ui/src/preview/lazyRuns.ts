// Runs of blocks far from the view are not in the page: each stands as one empty element taking
// the room the run takes once rendered (its blocks' measured boxes, or an estimate until they are
// measured), and is rendered when it comes near the visible part of the preview, or at once when
// the editor puts the view on it. A rendered run that goes far out of view again is taken out and
// stands as a box of what it took. Every run starts with a head element: the placeholder while
// the run waits, an empty element of no height once it is rendered (the margins of the blocks
// around it meet through it); an empty end element follows the last run.
import type { Root, RootContent } from 'hast';
import { drawAllDiagrams, drawDiagrams } from './diagrams';
import type { BlockSize } from './blockSize';
import { NO_BOX, type BlockBox } from './measure';
import { allRowsShown } from './render';
import { followsEditor, layoutHandled, syncPreview, viewPreparers } from './scrollSync';

export { blockSize, type BlockSize } from './blockSize';

export const RUN_ATTRIBUTE = 'data-run';
export const END_ATTRIBUTE = 'data-run-end';
export const PENDING_CLASS = 'preview-pending';

/** Pixels of one line of running text, and of the space between two blocks, in lines. */
const LINE_PX = 20;
const GAP_LINES = 0.8;
const MEDIA_PX = 250;
const CHAR_PX = 8;

/** The estimated height of blocks laid out `width` pixels wide, before calibration. */
export function estimateHeight(sizes: Iterable<BlockSize | undefined>, width: number): number {
  const perLine = Math.max(20, width / CHAR_PX);
  let lines = 0;
  let media = 0;
  for (const size of sizes) {
    if (!size) continue;
    lines += size.lines + size.chars / perLine + GAP_LINES;
    media += size.media;
  }
  return lines * LINE_PX + media * MEDIA_PX;
}

/** Whether the tree holds an element that a link to `#id` goes to. */
export function holdsAnchor(tree: Root | RootContent, id: string): boolean {
  if (tree.type === 'element') {
    const p = tree.properties ?? {};
    if (p.id === id || (tree.tagName === 'a' && p.name === id)) return true;
  }
  if (tree.type !== 'element' && tree.type !== 'root') return false;
  return tree.children.some((child) => holdsAnchor(child, id));
}

/** Where the view stood before runs changed: its top element and how far above the view top. */
interface Before {
  synced: boolean;
  anchor: { element: Element; offset: number } | null;
}

/** The first element of the preview that reaches below the top of what it shows. */
function topElement(preview: HTMLElement): { element: Element; offset: number } | null {
  if (preview.scrollTop <= 0) return null;
  const top = preview.getBoundingClientRect().top + preview.clientTop;
  const children = preview.children;
  let low = 0;
  let high = children.length - 1;
  let found: Element | null = null;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (children[middle].getBoundingClientRect().bottom > top) {
      found = children[middle];
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return found ? { element: found, offset: found.getBoundingClientRect().top - top } : null;
}

export interface LazyRunsHost {
  preview(): HTMLElement | null;
  /** Renders the runs again (the set of rendered runs changed). */
  update(): void;
  /** The same, done before it returns. */
  updateNow(): void;
  /** Whether a waiting run holds the anchor `id`. */
  holds(run: number, id: string): boolean;
  /** The room the run's blocks take: their measured boxes, estimated where not measured yet. */
  box(run: number): BlockBox;
  /** The ids of the run's blocks. */
  ids(run: number): number[];
  /** The blocks `ids` of a run were taken out of the page: what was kept only to show them can go. */
  taken(ids: number[]): void;
}

export interface LazyRuns {
  /** Whether run `k` is rendered. */
  isMounted(run: number): boolean;
  /** The box a waiting run stands as. */
  box(run: number): BlockBox;
  /** Ref callback of the head of run `k`. */
  headRef(run: number): (element: HTMLElement | null) => void;
  /** Ref callback of the element after the last run. */
  endRef(element: HTMLElement | null): void;
  /** The number of runs of the document shown. */
  setRunCount(count: number): void;
  /** After every commit of the runs. */
  committed(): void;
  /** Boxes of waiting runs changed (blocks were measured). */
  resized(): void;
  /** Renders every run and keeps them until the returned release is called; resolves once they
   * are in the page. */
  mountAll(): Promise<() => void>;
  /** Renders the run holding the anchor `id`; resolves true once it is in the page. */
  reveal(id: string): Promise<boolean>;
  dispose(): void;
}

const controllers = new WeakMap<HTMLElement, LazyRuns>();

/** Near: within one and a half heights of the preview above or below what it shows. */
const NEAR = '150% 0px';
/** Far: more than four heights of the preview above or below what it shows. */
const FAR_HEIGHTS = 4;
const FAR = `${FAR_HEIGHTS * 100}% 0px`;

const sameIds = (a: number[], b: number[]) => a.length === b.length && a.every((id, i) => id === b[i]);

export function createLazyRuns(host: LazyRunsHost): LazyRuns {
  // The top run is rendered at once: the first preview never waits for the observer.
  const mounted = new Set<number>([0]);
  // Without observers (tests) every run is rendered.
  const lazy = typeof IntersectionObserver !== 'undefined';
  const heads = new Map<number, HTMLElement>();
  const refs = new Map<number, (element: HTMLElement | null) => void>();
  let count = 0;
  let before: Before | null = null;
  let waiters: Array<() => void> = [];
  let changed = false;
  let registered: HTMLElement | null = null;
  let end: HTMLElement | null = null;
  /** Boxes of runs taken out, measured while they were in the page. */
  const measured = new Map<number, { ids: number[]; box: BlockBox }>();
  /** Export and the like read the whole preview: nothing is taken out meanwhile. */
  let holds = 0;

  // The observers take the preview as their root, which exists only after the first commit.
  let observer: IntersectionObserver | null = null;
  let farObserver: IntersectionObserver | null = null;

  function observe(preview: HTMLElement) {
    if (observer || !lazy) return;
    observer = new IntersectionObserver(
      (entries) => {
        const near: number[] = [];
        for (const entry of entries) {
          const run = Number((entry.target as HTMLElement).getAttribute(RUN_ATTRIBUTE));
          if (entry.isIntersecting && !mounted.has(run)) near.push(run);
        }
        mount(near);
      },
      { root: preview, rootMargin: NEAR },
    );
    // A head crossing the far zone's edge is the time to look for runs gone far.
    farObserver = new IntersectionObserver(() => unmountFar(), { root: preview, rootMargin: FAR });
    for (const head of heads.values()) {
      observer.observe(head);
      farObserver.observe(head);
    }
    if (end) farObserver.observe(end);
  }

  const after = (run: number) => (run + 1 < count ? heads.get(run + 1) : end) ?? null;

  /** The box of a rendered run as it stands in the page. */
  function standing(head: Element, next: Element): BlockBox {
    const first = head.nextElementSibling;
    const last = next.previousElementSibling;
    if (!first || first === next || !last || last === head) return NO_BOX;
    const headTop = head.getBoundingClientRect().top;
    const firstTop = first.getBoundingClientRect().top;
    const lastBottom = last.getBoundingClientRect().bottom;
    // The head stands below the margin of what comes before it; the run's own top margin met it.
    const above = head.previousElementSibling;
    const margin = above ? headTop - above.getBoundingClientRect().bottom : 0;
    return { top: margin + firstTop - headTop, height: lastBottom - firstTop, bottom: next.getBoundingClientRect().top - lastBottom };
  }

  /** Takes out the rendered runs that lie wholly outside the far zone, each measured first. */
  function unmountFar() {
    const preview = host.preview();
    if (holds > 0 || !preview) return;
    const box = preview.getBoundingClientRect();
    const reach = FAR_HEIGHTS * box.height;
    const far: Array<{ run: number; ids: number[] }> = [];
    for (const run of mounted) {
      const head = heads.get(run);
      const next = after(run);
      if (!head || !next) continue;
      const top = head.getBoundingClientRect().top;
      const bottom = next.getBoundingClientRect().top;
      if (bottom < box.top - reach || top > box.bottom + reach) {
        const ids = host.ids(run);
        far.push({ run, ids });
        measured.set(run, { ids, box: standing(head, next) });
      }
    }
    if (far.length === 0) return;
    remember();
    for (const { run, ids } of far) {
      mounted.delete(run);
      host.taken(ids);
    }
    changed = true;
    host.update();
  }

  function remember() {
    const preview = host.preview();
    if (!before && preview) before = { synced: followsEditor(preview), anchor: topElement(preview) };
  }

  function mount(runs: number[]) {
    const fresh = runs.filter((run) => run < count && !mounted.has(run));
    if (fresh.length === 0) return;
    remember();
    for (const run of fresh) mounted.add(run);
    changed = true;
    host.update();
  }

  /** Renders at once the waiting runs that a view whose top is `top` (in the preview's content) would show. */
  function showAt(top: number): boolean {
    const preview = host.preview();
    if (!preview || !lazy) return false;
    const from = preview.getBoundingClientRect().top + preview.clientTop - preview.scrollTop + top;
    const to = from + preview.clientHeight;
    const shown: number[] = [];
    for (let run = 0; run < count; run++) {
      const head = heads.get(run);
      const next = after(run);
      if (mounted.has(run) || !head || !next) continue;
      if (next.getBoundingClientRect().top > from && head.getBoundingClientRect().top < to) shown.push(run);
    }
    if (shown.length === 0) return false;
    remember();
    for (const run of shown) mounted.add(run);
    changed = true;
    host.updateNow();
    return true;
  }

  const runs: LazyRuns = {
    isMounted: (run) => !lazy || mounted.has(run),
    box(run) {
      const known = measured.get(run);
      if (known && sameIds(known.ids, host.ids(run))) return known.box;
      return host.box(run);
    },
    headRef(run) {
      let ref = refs.get(run);
      if (!ref) {
        ref = (element) => {
          const old = heads.get(run);
          if (old && old !== element) {
            observer?.unobserve(old);
            farObserver?.unobserve(old);
          }
          if (element) {
            heads.set(run, element);
            observer?.observe(element);
            farObserver?.observe(element);
          } else {
            heads.delete(run);
          }
        };
        refs.set(run, ref);
      }
      return ref;
    },
    endRef(element) {
      if (end && end !== element) farObserver?.unobserve(end);
      end = element;
      if (element) farObserver?.observe(element);
    },
    setRunCount(next) {
      count = next;
      for (const run of mounted) if (run >= next && run > 0) mounted.delete(run);
      for (const run of measured.keys()) if (run >= next) measured.delete(run);
    },
    committed() {
      const preview = host.preview();
      if (preview) {
        if (registered !== preview) {
          if (registered) {
            controllers.delete(registered);
            viewPreparers.delete(registered);
          }
          controllers.set(preview, runs);
          viewPreparers.set(preview, showAt);
          registered = preview;
        }
        observe(preview);
        const wasChanged = changed;
        changed = false;
        const view = before;
        before = null;
        if (wasChanged) {
          // Drawings kept by source are put back before the frame is painted.
          void drawDiagrams(preview);
          if (view?.synced) {
            syncPreview(preview);
          } else if (view?.anchor?.element.isConnected) {
            const top = preview.getBoundingClientRect().top + preview.clientTop;
            preview.scrollTop += view.anchor.element.getBoundingClientRect().top - top - view.anchor.offset;
          }
          layoutHandled(preview);
        }
      }
      if (!changed) {
        const done = waiters;
        waiters = [];
        for (const resolve of done) resolve();
      }
    },
    resized() {
      if (!lazy || mounted.size >= count) return;
      remember();
      changed = true;
      host.update();
    },
    mountAll() {
      holds++;
      let held = true;
      const release = () => {
        if (!held) return;
        held = false;
        holds--;
        // What was put in for the reader and is far from the view goes out again.
        unmountFar();
      };
      const all: number[] = [];
      if (lazy) for (let run = 0; run < count; run++) if (!mounted.has(run)) all.push(run);
      if (all.length === 0) return Promise.resolve(release);
      const done = new Promise<() => void>((resolve) => waiters.push(() => resolve(release)));
      mount(all);
      return done;
    },
    reveal(id) {
      for (let run = 0; lazy && run < count; run++) {
        if (mounted.has(run) || !host.holds(run, id)) continue;
        const done = new Promise<boolean>((resolve) => waiters.push(() => resolve(true)));
        mount([run]);
        return done;
      }
      return Promise.resolve(false);
    },
    dispose() {
      observer?.disconnect();
      farObserver?.disconnect();
      if (registered) {
        controllers.delete(registered);
        viewPreparers.delete(registered);
      }
      for (const resolve of waiters) resolve();
      waiters = [];
    },
  };
  return runs;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Local images still being read, and UML diagrams waiting for their library, hold the image back. */
async function settled(preview: HTMLElement, limitMs = 10_000): Promise<void> {
  const end = Date.now() + limitMs;
  while (Date.now() < end) {
    const waiting =
      preview.querySelector('img:not([src]), .plantuml-diagram:empty') !== null ||
      Array.from(preview.getElementsByTagName('img')).some((img) => img.getAttribute('src') && !img.complete);
    if (!waiting) return;
    await pause(50);
  }
}

/**
 * Puts the whole document in the preview, every diagram drawn, for whoever reads all of it (an
 * image of the preview); resolves when it is there, with the release to call once done reading:
 * until then no part is taken out again.
 */
export async function renderWholePreview(preview: HTMLElement): Promise<() => void> {
  const release = (await controllers.get(preview)?.mountAll()) ?? (() => {});
  try {
    await settled(preview);
    // Long tables put their rows in a slice per frame; an image needs them all. Bounded, so that
    // a page whose frames stopped (a hidden window) still gives its image.
    await Promise.race([allRowsShown(), pause(60_000)]);
    await drawAllDiagrams(preview);
    await steady(preview);
  } catch (error) {
    release();
    throw error;
  }
  return release;
}

/**
 * Parts just put in the page may still change size (fonts, drawings): waits until it holds still,
 * that is, no font is loading and the height stayed the same over a pause. Laying the page out
 * (reading its height) is what starts the loads of the fonts new parts need, so the fonts are
 * looked at after each reading: on a busy machine a font can take far longer than the pause.
 */
async function steady(preview: HTMLElement, limitMs = 10_000): Promise<void> {
  const end = Date.now() + limitMs;
  let height = preview.scrollHeight;
  while (Date.now() < end) {
    await document.fonts?.ready;
    // Longer than the preview's own delayed steps after a change (block measuring, diagram upkeep).
    await pause(300);
    const now = preview.scrollHeight;
    if (now === height && document.fonts?.status !== 'loading') return;
    height = now;
  }
}

/** Renders the part of the preview holding the anchor `id` if it is not in the page yet. */
export function revealAnchor(preview: HTMLElement, id: string): Promise<boolean> {
  return controllers.get(preview)?.reveal(id) ?? Promise.resolve(false);
}
