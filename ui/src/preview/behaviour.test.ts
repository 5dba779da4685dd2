import { describe, expect, it, vi } from 'vitest';
import { resetDiagram } from './diagrams';
import { DIAGRAM_SOURCE_ATTRIBUTE } from './DiagramCode';
import { syncScroll } from './scrollSync';

function box(scrollHeight: number, clientHeight: number, scrollTop = 0): HTMLElement {
  const el = document.createElement('div');
  document.body.append(el);
  Object.defineProperty(el, 'scrollHeight', { value: scrollHeight });
  Object.defineProperty(el, 'clientHeight', { value: clientHeight });
  el.scrollTop = scrollTop;
  return el;
}

describe('scroll synchronisation', () => {
  it.each([
    ['halfway', box(1100, 100, 500), 2100, 1000],
    ['at the end', box(1100, 100, 1000), 600, 500],
    ['editor too short to scroll', box(100, 100, 0), 2100, 7],
  ])('%s', (_name, editor, previewHeight, expected) => {
    const preview = box(previewHeight, 100, 7);
    syncScroll(editor, preview);
    expect(preview.scrollTop).toBe(expected);
  });
});

describe('redrawing diagrams', () => {
  it('puts the source back instead of the drawing, and leaves drawings of unknown source alone', () => {
    const ours = document.createElement('div');
    ours.setAttribute(DIAGRAM_SOURCE_ATTRIBUTE, 'graph TD\nA-->B');
    ours.setAttribute('data-processed', 'true');
    ours.innerHTML = '<svg><g></g></svg>';
    expect(resetDiagram(ours)).toBe(true);
    expect(ours.textContent).toBe('graph TD\nA-->B');
    expect(ours.hasAttribute('data-processed')).toBe(false);

    const foreign = document.createElement('div');
    foreign.setAttribute('data-processed', 'true');
    foreign.innerHTML = '<svg></svg>';
    expect(resetDiagram(foreign)).toBe(false);
    expect(foreign.innerHTML).toBe('<svg></svg>');
  });
});

describe('drawing diagrams near the visible part', () => {
  it('draws diagrams as they come near (on a long preview), all when asked, a source drawn before at once', async () => {
    const run = vi.fn(async ({ nodes }: { nodes: HTMLElement[] }) => {
      for (const node of nodes) {
        node.innerHTML = `<svg data-from="${node.textContent}"></svg>`;
        node.setAttribute('data-processed', 'true');
      }
    });
    vi.doMock('mermaid', () => ({ default: { initialize: vi.fn(), run } }));
    let notify: (entries: Array<{ target: Element; isIntersecting: boolean }>) => void = () => {};
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: typeof notify) {
          notify = callback;
        }
        observe() {}
        unobserve() {}
      },
    );
    try {
      vi.resetModules();
      const { drawAllDiagrams, drawDiagrams } = await import('./diagrams');
      const preview = document.createElement('div');
      document.body.append(preview);
      let height = 5000;
      Object.defineProperty(preview, 'scrollHeight', { get: () => height });
      Object.defineProperty(preview, 'clientHeight', { value: 100 });
      const diagram = (source: string) => {
        const el = document.createElement('div');
        el.className = 'mermaid';
        el.setAttribute(DIAGRAM_SOURCE_ATTRIBUTE, source);
        el.textContent = source;
        preview.append(el);
        return el;
      };
      const [far, near] = [diagram('graph TD\nA-->B'), diagram('graph TD\nB-->C')];
      await drawDiagrams(preview);
      expect(run).not.toHaveBeenCalled();
      notify([{ target: near, isIntersecting: true }]);
      await vi.waitFor(() => expect(near.hasAttribute('data-processed')).toBe(true));
      expect(far.hasAttribute('data-processed')).toBe(false);
      await drawAllDiagrams(preview);
      expect(run.mock.calls.map(([{ nodes }]) => nodes[0])).toEqual([near, far]);

      const again = diagram('graph TD\nA-->B');
      await drawDiagrams(preview);
      expect(again.innerHTML).toBe(far.innerHTML);
      expect(run).toHaveBeenCalledTimes(2);

      // A short preview draws its far diagrams too.
      height = 500;
      const other = diagram('graph TD\nC-->D');
      await drawDiagrams(preview);
      await vi.waitFor(() => expect(other.hasAttribute('data-processed')).toBe(true));
      preview.remove();
    } finally {
      vi.unstubAllGlobals();
      vi.doUnmock('mermaid');
    }
  });

  it('keeps no half drawing of an element replaced while it was drawn: its replacement gets the whole diagram', async () => {
    // Like the library: the element is emptied and marked at once, and a drawing whose element has
    // left the page fails halfway, leaving a picture without its text.
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const run = vi.fn(async ({ nodes: [node] }: { nodes: HTMLElement[] }) => {
      const source = node.textContent ?? '';
      node.setAttribute('data-processed', 'true');
      node.innerHTML = '<svg><style></style></svg>';
      await gate;
      if (!node.isConnected) throw new Error('no element to draw in');
      node.innerHTML = `<svg><text>${source}</text></svg>`;
    });
    vi.doMock('mermaid', () => ({ default: { initialize: vi.fn(), run } }));
    // Nothing is reported near: the preview is short, so every diagram is drawn in turn.
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        observe() {}
        unobserve() {}
      },
    );
    try {
      vi.resetModules();
      const { drawDiagrams } = await import('./diagrams');
      const preview = document.createElement('div');
      document.body.append(preview);
      const diagram = () => {
        const el = document.createElement('div');
        el.className = 'mermaid';
        el.setAttribute(DIAGRAM_SOURCE_ATTRIBUTE, 'graph TD\nStart-->Second');
        el.textContent = 'graph TD\nStart-->Second';
        return el;
      };
      const first = diagram();
      preview.append(first);
      void drawDiagrams(preview);
      await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(1));
      // The preview renders the block again while it is being drawn.
      const second = diagram();
      first.replaceWith(second);
      void drawDiagrams(preview);
      release();
      await vi.waitFor(() => expect(second.querySelector('text')?.textContent).toBe('graph TD\nStart-->Second'));
      preview.remove();
    } finally {
      vi.unstubAllGlobals();
      vi.doUnmock('mermaid');
    }
  });
});
