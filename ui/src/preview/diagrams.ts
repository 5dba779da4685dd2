// Mermaid drawing for the preview. The library is large, so it is loaded on first use.
// Diagrams are drawn when they come near the visible part of the preview (within a screen of
// it), one at a time with a pause between two so that typing and scrolling go on. On a short
// preview the others follow; on a long one a drawing can take a good part of a second, so
// diagrams far from view wait until they come near (export draws them all with `drawAllDiagrams`). Each drawing is kept by its source, so a diagram
// rendered again (its block changed elsewhere, the preview shown again) is put back at once.
import debounce from 'lodash.debounce';
import type { Mermaid } from 'mermaid';
import { createLogger } from '../platform/logger';
import { DIAGRAM_SOURCE_ATTRIBUTE } from './DiagramCode';

const log = createLogger('', { always: true });

let library: Promise<Mermaid> | undefined;

export function loadMermaid(): Promise<Mermaid> {
  library ??= import('mermaid').then((m) => m.default);
  return library;
}

// Diagram text is outside input: drawings never get script or clickable actions.
const STRICT = { securityLevel: 'strict' } as const;
// Text on a chart's task bars is dark: the bars of the default look are a light violet.
const READABLE = { themeVariables: { taskTextColor: '#000000', taskTextLightColor: '#000000' } } as const;

export async function initializeMermaidLibrary(options: { theme?: 'default' } = {}): Promise<Mermaid> {
  const mermaid = await loadMermaid();
  mermaid.initialize({ startOnLoad: true, ...READABLE, ...options, ...STRICT });
  return mermaid;
}

/** Drawings by source, the most recently used last; a few hundred at most. */
const drawings = new Map<string, string>();
const DRAWINGS_KEPT = 300;

function remember(source: string, drawing: string): void {
  drawings.delete(source);
  drawings.set(source, drawing);
  if (drawings.size > DRAWINGS_KEPT) drawings.delete(drawings.keys().next().value!);
}

const sourceOf = (element: HTMLElement) => element.getAttribute(DIAGRAM_SOURCE_ATTRIBUTE) ?? element.textContent ?? '';
const isDrawn = (element: HTMLElement) => element.hasAttribute('data-processed');

/** Puts a kept drawing of the element's source in; false when there is none. */
function fromCache(element: HTMLElement): boolean {
  const source = sourceOf(element);
  const drawing = drawings.get(source);
  if (drawing === undefined) return false;
  element.innerHTML = drawing;
  element.setAttribute('data-processed', 'true');
  remember(source, drawing);
  return true;
}

let drawing: Promise<Mermaid> | undefined;

async function drawOne(element: HTMLElement): Promise<void> {
  if (isDrawn(element) || !element.isConnected || fromCache(element)) return;
  const source = sourceOf(element);
  // The settings never change: the library is set up once, not before every drawing.
  drawing ??= initializeMermaidLibrary({ theme: 'default' });
  const mermaid = await drawing;
  if (isDrawn(element) || !element.isConnected) return;
  try {
    await mermaid.run({ nodes: [element] });
  } catch (error) {
    // Mermaid shows the fault in place; the other diagrams are still drawn. An element the
    // preview replaced while it was drawn is left half drawn: that is not kept for its source,
    // so the replacement gets a whole drawing.
    log.warn('Mermaid could not draw a diagram:', error);
    return;
  }
  if (isDrawn(element) && element.isConnected) remember(source, element.innerHTML);
}

// Lets input and rendering run between two drawings.
const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A preview at most this many heights of itself tall draws its far diagrams too. */
const SHORT_PREVIEW = 10;

interface Drawer {
  preview: HTMLElement;
  observer: IntersectionObserver;
  observed: Set<HTMLElement>;
  near: Set<HTMLElement>;
  running: boolean;
}

const drawers = new WeakMap<HTMLElement, Drawer>();

async function drawNear(drawer: Drawer): Promise<void> {
  if (drawer.running) return;
  drawer.running = true;
  try {
    for (;;) {
      const waiting = [...drawer.near].filter((el) => el.isConnected && !isDrawn(el));
      // In document order: the top of what is visible first.
      waiting.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
      let element: HTMLElement | undefined = waiting[0];
      const { preview } = drawer;
      if (!element && preview.scrollHeight <= SHORT_PREVIEW * Math.max(1, preview.clientHeight)) {
        element = [...drawer.observed].find((el) => el.isConnected && !isDrawn(el));
      }
      if (!element) break;
      await drawOne(element);
      drawer.near.delete(element);
      drawer.observer.unobserve(element);
      drawer.observed.delete(element);
      await pause();
    }
  } finally {
    drawer.running = false;
  }
}

function drawerOf(preview: HTMLElement): Drawer {
  let drawer = drawers.get(preview);
  if (!drawer) {
    const made: Drawer = {
      preview,
      observed: new Set(),
      near: new Set(),
      running: false,
      observer: new IntersectionObserver(
        (entries) => {
          for (const entry of entries) {
            const element = entry.target as HTMLElement;
            if (entry.isIntersecting) made.near.add(element);
            else made.near.delete(element);
          }
          void drawNear(made);
        },
        // Near: within one height of the preview above or below what it shows.
        { root: preview, rootMargin: '100% 0px' },
      ),
    };
    drawer = made;
    drawers.set(preview, drawer);
  }
  return drawer;
}

/**
 * Draws the diagrams of the preview not drawn yet: at once those drawn before (by source), the
 * others as they come near the visible part, one at a time.
 */
export async function drawDiagrams(preview: HTMLElement): Promise<void> {
  const elements = (Array.from(preview.getElementsByClassName('mermaid')) as HTMLElement[]).filter(
    (el) => !isDrawn(el) && !fromCache(el),
  );
  if (typeof IntersectionObserver === 'undefined') {
    for (const element of elements) {
      await drawOne(element);
      await pause();
    }
    return;
  }
  const drawer = drawerOf(preview);
  for (const element of drawer.observed) {
    if (!element.isConnected || isDrawn(element)) {
      drawer.observer.unobserve(element);
      drawer.observed.delete(element);
      drawer.near.delete(element);
    }
  }
  for (const element of elements) {
    if (drawer.observed.has(element)) continue;
    drawer.observed.add(element);
    drawer.observer.observe(element);
  }
  // Elements already near (observed before) may be waiting for the library.
  await drawNear(drawer);
}

/** Draws every diagram of the preview not drawn yet, wherever it is (for export); resolves when done. */
export async function drawAllDiagrams(preview: HTMLElement): Promise<void> {
  for (const element of Array.from(preview.getElementsByClassName('mermaid')) as HTMLElement[]) {
    if (isDrawn(element)) continue;
    await drawOne(element);
    await pause();
  }
}

export type DiagramRenderer = (() => void) & { cancel(): void; flush(): void };

/**
 * The debounced diagram renderer the root component owns for its whole life:
 * `createDiagramRenderer(() => previewRef.current)`.
 */
export function createDiagramRenderer(getPreview: () => HTMLElement | null): DiagramRenderer {
  return debounce(
    () => {
      const preview = getPreview();
      if (preview) void drawDiagrams(preview);
    },
    300,
  );
}

/**
 * Makes a diagram element drawable again from its source, not from the drawing it holds.
 * Returns false for a drawn element whose source is unknown: it keeps its drawing.
 */
export function resetDiagram(element: HTMLElement): boolean {
  const source = element.getAttribute(DIAGRAM_SOURCE_ATTRIBUTE);
  if (source === null) return !element.hasAttribute('data-processed');
  if (element.hasAttribute('data-processed')) {
    element.textContent = source;
    element.removeAttribute('data-processed');
  }
  return true;
}

/**
 * After a change of view: every diagram of the page is drawn anew from its source (from the
 * kept drawing when there is one), those of a preview as they come near its visible part.
 */
export async function redrawPageDiagrams(root: Document | Element = document): Promise<void> {
  const nodes = (Array.from(root.getElementsByClassName('mermaid')) as HTMLElement[]).filter(resetDiagram);
  if (nodes.length === 0) return;
  const previews = new Set<HTMLElement>();
  const loose: HTMLElement[] = [];
  for (const node of nodes) {
    const preview = node.closest<HTMLElement>('#preview-content');
    if (preview) previews.add(preview);
    else loose.push(node);
  }
  for (const preview of previews) void drawDiagrams(preview);
  if (loose.length > 0) {
    const mermaid = await initializeMermaidLibrary();
    await mermaid.run({ nodes: loose });
  }
}
