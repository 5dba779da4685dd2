// Mermaid drawing for the preview. The library is large, so it is loaded on first use.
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

export async function initializeMermaidLibrary(options: { theme?: 'default' } = {}): Promise<Mermaid> {
  const mermaid = await loadMermaid();
  mermaid.initialize({ startOnLoad: true, ...options, ...STRICT });
  return mermaid;
}

/** Draws every diagram of the preview not drawn yet, one at a time. */
export async function drawDiagrams(preview: HTMLElement): Promise<void> {
  const elements = Array.from(preview.getElementsByClassName('mermaid')) as HTMLElement[];
  // The library is loaded only once there is something to draw.
  if (elements.length === 0) return;
  const mermaid = await initializeMermaidLibrary({ theme: 'default' });
  for (const element of elements) {
    try {
      await mermaid.run({ nodes: [element] });
    } catch (error) {
      // Mermaid shows the fault in place; the other diagrams are still drawn.
      log.warn('Mermaid could not draw a diagram:', error);
    }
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

/** After a change of view: every diagram of the page is drawn anew from its source. */
export async function redrawPageDiagrams(root: Document | Element = document): Promise<void> {
  const nodes = (Array.from(root.getElementsByClassName('mermaid')) as HTMLElement[]).filter(resetDiagram);
  if (nodes.length === 0) return;
  const mermaid = await initializeMermaidLibrary();
  await mermaid.run({ nodes });
}
