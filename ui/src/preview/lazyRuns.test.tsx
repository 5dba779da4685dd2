import { act, render, waitFor } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { blockSize, estimateHeight } from './lazyRuns';

// 200 paragraphs (runs of 64: four runs), a footnote reference far down, a diagram at the end.
const paragraphs = Array.from({ length: 200 }, (_, i) => (i === 195 ? `Paragraph ${i} with a note[^n].` : `Paragraph ${i}.`));
const LONG = `${paragraphs.join('\n\n')}\n\n\`\`\`mermaid\ngraph TD\nA-->B\n\`\`\`\n\n[^n]: The note.\n`;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.doUnmock('mermaid');
  vi.doUnmock('./render');
  vi.resetModules();
});

describe('runs of the preview rendered as they come near', () => {
  it('renders only the top run and what comes near; links and export render what they need; far runs go out again', async () => {
    const drawn = vi.fn(async ({ nodes }: { nodes: HTMLElement[] }) => {
      for (const node of nodes) {
        node.innerHTML = '<svg></svg>';
        node.setAttribute('data-processed', 'true');
      }
    });
    vi.doMock('mermaid', () => ({ default: { initialize: vi.fn(), run: drawn } }));
    // An observer the test drives: it tells what comes near when the test says so.
    type Notify = (entries: Array<{ target: Element; isIntersecting: boolean }>) => void;
    const observers: Array<{ notify: Notify; root: unknown; margin?: string }> = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(notify: Notify, options: { root?: unknown; rootMargin?: string } = {}) {
          observers.push({ notify, root: options.root, margin: options.rootMargin });
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    // Counts the blocks made into elements.
    const made = vi.fn();
    vi.doMock('./render', async (actual) => {
      const render = await actual<typeof import('./render')>();
      return { ...render, hastToReact: (tree: Parameters<typeof render.hastToReact>[0]) => (made(), render.hastToReact(tree)) };
    });
    vi.resetModules();
    const { MarkdownPreview } = await import('./MarkdownPreview');
    const { renderWholePreview } = await import('./lazyRuns');

    const previewRef = createRef<HTMLDivElement>();
    render(
      <MarkdownPreview
        previewRef={previewRef}
        editorContent={LONG}
        isPreviewFull={false}
        initializeMermaid={() => {}}
        plainTextPreview={false}
        currentFilePath={null}
        currentDirHandle={null}
        openExternalLink={() => {}}
      />,
    );
    const preview = () => previewRef.current!;
    const heads = () => [...preview().children].filter((el): el is HTMLElement => el.hasAttribute('data-run'));
    const text = () => preview().textContent ?? '';
    await waitFor(() => expect(heads()).toHaveLength(4));
    // The first run is there at once; the others stand as empty boxes of some height.
    expect(text()).toContain('Paragraph 63.');
    expect(text()).not.toContain('Paragraph 64.');
    expect(heads().map((h) => h.classList.contains('preview-pending'))).toEqual([false, true, true, true]);
    for (const head of heads().slice(1)) {
      expect(head.textContent).toBe('');
      expect(parseFloat(head.style.height)).toBeGreaterThan(100);
    }
    expect(preview().querySelector('section.footnotes')).not.toBeNull();

    // The observer watches within the preview; a run it reports near is rendered, the others wait.
    const observer = observers.find((o) => o.root === preview() && o.margin === '150% 0px')!;
    const farObserver = observers.find((o) => o.root === preview() && o.margin === '400% 0px')!;
    act(() => observer.notify([{ target: heads()[2], isIntersecting: true }]));
    await waitFor(() => expect(text()).toContain('Paragraph 130.'));
    expect(text()).not.toContain('Paragraph 64.');
    expect(text()).not.toContain('Paragraph 195');

    // The note's link back to its reference renders the run that holds the reference.
    const back = preview().querySelector<HTMLAnchorElement>('section.footnotes a[href^="#"]')!;
    act(() => back.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
    await waitFor(() => expect(text()).toContain('Paragraph 195 with a note'));
    expect(text()).not.toContain('Paragraph 64.');

    // Export: everything is rendered and the diagram far down is drawn before it resolves.
    // Not inside act(): it resolves only once React has committed the runs.
    const release = await renderWholePreview(preview());
    expect(heads().map((h) => h.className)).toEqual(['preview-run', 'preview-run', 'preview-run', 'preview-run']);
    paragraphs.forEach((p) => expect(text()).toContain(p.replace('[^n].', '')));
    expect(preview().querySelector('.mermaid svg')).not.toBeNull();

    // Laid out: the view shows the top 100 px, each run is 1000 px tall. Runs far below are taken
    // out again as boxes of their measured height, but not while the export holds them.
    const at = (el: Element, top: number, height = 0) => {
      el.getBoundingClientRect = () => ({ top, bottom: top + height, height }) as DOMRect;
    };
    at(preview(), 0, 100);
    let run = -1;
    for (const child of preview().children) {
      if (child.hasAttribute('data-run')) at(child, ++run * 1000);
      else if (run >= 0 && !child.hasAttribute('data-run-end')) at(child, run * 1000, 1000);
    }
    at(preview().querySelector('[data-run-end]')!, 4000);
    act(() => farObserver.notify([]));
    expect(heads().filter((h) => h.classList.contains('preview-pending'))).toHaveLength(0);
    // Released, they go out at once: the view need not move for the page to shrink again.
    act(() => release());
    expect(heads().map((h) => [h.classList.contains('preview-pending'), h.style.height, h.style.marginTop, h.style.marginBottom])).toEqual([
      [false, '', '', ''],
      [true, '1000px', '0px', '0px'],
      [true, '1000px', '0px', '0px'],
      [true, '1000px', '0px', '0px'],
    ]);
    expect(text()).not.toContain('Paragraph 64.');

    // What was taken out keeps its blocks as text only: coming near again makes them anew.
    made.mockClear();
    act(() => observer.notify([{ target: heads()[2], isIntersecting: true }]));
    await waitFor(() => expect(text()).toContain('Paragraph 130.'));
    expect(made).toHaveBeenCalledTimes(64);
  });

  it('estimates taller boxes for longer and wider content, shorter for a wider pane', () => {
    const tree = (markdownish: string, tag = 'p') => ({
      type: 'root' as const,
      children: [{ type: 'element' as const, tagName: tag, properties: {}, children: [{ type: 'text' as const, value: markdownish }] }],
    });
    const short = blockSize(tree('word '.repeat(10)));
    const long = blockSize(tree('word '.repeat(400)));
    const code = blockSize(tree('line\n'.repeat(40), 'pre'));
    expect(estimateHeight([long], 600)).toBeGreaterThan(4 * estimateHeight([short], 600));
    expect(estimateHeight([long], 1200)).toBeLessThan(estimateHeight([long], 600));
    // Code lines do not wrap: 40 of them are as tall at any width.
    expect(estimateHeight([code], 1200)).toBe(estimateHeight([code], 600));
    expect(estimateHeight([code], 600)).toBeGreaterThan(estimateHeight([short, short, short], 600));
  });
});
