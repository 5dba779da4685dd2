import { act, render, waitFor } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDiagramRenderer } from './diagrams';
import { startPreviewWorker } from './earlyWorker';
import { createRenderSession, sendReply, type RenderRequest } from './renderProtocol';
import { RENDER_BUDGET_MS } from '../markdown/bounds';
import { renderSteps } from './renderSteps';
import { MarkdownPreview, type MarkdownPreviewProps } from './MarkdownPreview';
import { TestRoot } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';

const english = (key: string) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key);

function setup(overrides: Partial<MarkdownPreviewProps> = {}) {
  const previewRef = createRef<HTMLDivElement>();
  const props: MarkdownPreviewProps = {
    previewRef,
    editorContent: '',
    isPreviewFull: false,
    initializeMermaid: () => {},
    plainTextPreview: false,
    currentFilePath: null,
    currentDirHandle: null,
    openExternalLink: vi.fn(),
    ...overrides,
  };
  const shown = () => (
    <TestRoot t={english}>
      <MarkdownPreview {...props} />
    </TestRoot>
  );
  const view = render(shown());
  const rerender = (next: Partial<MarkdownPreviewProps>) => {
    Object.assign(props, next);
    view.rerender(shown());
  };
  return { props, previewRef, rerender, preview: () => previewRef.current! };
}

describe('MarkdownPreview', () => {
  it('picks its class from the view and shows raw text in plain-text mode', async () => {
    const { preview, rerender } = setup({ editorContent: '# Title <b>x</b> $y$' });
    expect(preview().id).toBe('preview-content');
    expect(preview().className).toBe('preview-parallel');
    await waitFor(() => expect(preview().querySelector('h1')).not.toBeNull());
    rerender({ isPreviewFull: true, plainTextPreview: true });
    expect(preview().className).toBe('preview-horizontal-full');
    expect(preview().querySelector('pre')?.textContent).toBe('# Title <b>x</b> $y$');
    expect(preview().querySelector('h1, b, .katex')).toBeNull();
  });

  it('draws the diagrams 400 ms after the last change of the text, once for a burst of changes', () => {
    vi.useFakeTimers();
    try {
      const drawn = vi.fn(() => null);
      const { rerender } = setup({ editorContent: 'a', initializeMermaid: createDiagramRenderer(drawn) });
      act(() => void vi.advanceTimersByTime(1_000));
      drawn.mockClear();
      rerender({ editorContent: 'ab' });
      act(() => void vi.advanceTimersByTime(200));
      rerender({ editorContent: 'abc' });
      act(() => void vi.advanceTimersByTime(399));
      expect(drawn).not.toHaveBeenCalled();
      act(() => void vi.advanceTimersByTime(1));
      expect(drawn).toHaveBeenCalledTimes(1);
      act(() => void vi.advanceTimersByTime(1_000));
      expect(drawn).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('puts a mermaid block in a container and gives a changed source a new element', async () => {
    const { preview, rerender } = setup({ editorContent: '```mermaid\ngraph TD\nA-->B\n```' });
    const container = 'pre.code-block-container > div.mermaid';
    await waitFor(() => expect(preview().querySelector(container)).not.toBeNull());
    const first = preview().querySelector(container)!;
    expect(first.textContent).toBe('graph TD\nA-->B');
    first.setAttribute('data-processed', 'true');
    rerender({ editorContent: '```mermaid\ngraph TD\nA-->B\n```\n\nmore' });
    expect(preview().querySelector('div.mermaid')).toBe(first);
    rerender({ editorContent: '```mermaid\ngraph TD\nA-->C\n```\n\nmore' });
    const second = preview().querySelector('div.mermaid')!;
    expect(second).not.toBe(first);
    expect(second.hasAttribute('data-processed')).toBe(false);
    expect(second.textContent).toBe('graph TD\nA-->C');
  });

  it('draws plantuml blocks with nomnoml and shows an error block when it cannot', async () => {
    const { preview } = setup({
      editorContent: '```plantuml\n[Pirate|eyeCount: Int]->[Parrot]\n```\n\n```plantuml\n[A]->[B\n```',
    });
    await waitFor(() => expect(preview().querySelector('.plantuml-diagram svg')).not.toBeNull());
    const [good, bad] = preview().querySelectorAll('.plantuml-diagram');
    expect(good.querySelector('svg')).not.toBeNull();
    expect(bad.querySelector('p')?.textContent).toBe('Error rendering UML diagram:');
    expect(bad.querySelectorAll('pre')[0].textContent).not.toBe('');
    expect(bad.querySelector('summary')?.textContent).toBe('View source code');
    expect(bad.querySelectorAll('pre')[1].textContent).toBe('[A]->[B');
  });

  it('keeps every link click inside the document', async () => {
    const openExternalLink = vi.fn();
    const { preview } = setup({
      openExternalLink,
      editorContent:
        '[web](https://example.org) [mail](mailto:a@b.c) [tel](tel:123) [rel](other.md) [ftp](ftp://x)\n\nSee[^1].\n\n[^1]: Note',
    });
    await waitFor(() => expect(preview().querySelector('a')).not.toBeNull());
    const click = (text: string) => {
      const link = [...preview().querySelectorAll('a')].find((a) => a.textContent === text)!;
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      link.dispatchEvent(event);
      return event.defaultPrevented;
    };
    for (const text of ['web', 'mail', 'tel', 'rel', 'ftp']) expect(click(text)).toBe(true);
    expect(openExternalLink.mock.calls.map((c) => c[0])).toEqual(['https://example.org', 'mailto:a@b.c', 'tel:123']);

    const note = preview().querySelector('li[id]') as HTMLElement;
    note.getBoundingClientRect = () => ({ top: 500 }) as DOMRect;
    preview().getBoundingClientRect = () => ({ top: 100 }) as DOMRect;
    expect(click('1')).toBe(true);
    expect(preview().scrollTop).toBe(400);
  });

  it.each([
    ['a quote', '> A quote', '___'],
    ['a list item', '10. An item', '***'],
  ])('shows the line after a rule that ends a long lazy paragraph in %s where it stands', async (_name, first, rule) => {
    const { preview } = setup({ editorContent: `${first}\n${'goes on\n'.repeat(120)}${rule}\nAfter the rule.\n` });
    await waitFor(() => expect(preview().querySelector('hr')).not.toBeNull());
    const after = [...preview().querySelectorAll('p')].find((p) => p.textContent === 'After the rule.');
    expect(after).toBeDefined();
    expect(after?.closest('blockquote, li')).toBeNull();
    expect(preview().querySelector('pre')).toBeNull();
  });

  it('renders the newest text once its renderer has loaded', async () => {
    const { preview, rerender } = setup({ editorContent: '# First' });
    rerender({ editorContent: '# Second' });
    await waitFor(() => expect(preview().querySelector('h1')?.textContent).toBe('Second'));
    rerender({ editorContent: '# Third' });
    expect(preview().querySelector('h1')?.textContent).toBe('Third');
  });

  it('sends a document opened at start to the worker at once, not after an answer for the empty text', () => {
    const sent: string[] = [];
    class RecordingWorker {
      onerror: unknown = null;
      onmessage: unknown = null;
      postMessage({ text }: { text: string }) {
        sent.push(text);
      }
      terminate() {}
    }
    vi.stubGlobal('Worker', RecordingWorker);
    try {
      const { rerender } = setup({ editorContent: '' });
      rerender({ editorContent: '# Opened' });
      expect(sent).toEqual(['# Opened']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  describe("the start's document, given to the worker before the window has mounted", () => {
    const sent: string[] = [];
    // Answers as the real worker does, a task after each text.
    class SessionWorker {
      onerror: unknown = null;
      onmessage: ((event: { data: unknown }) => void) | null = null;
      private render = createRenderSession();
      postMessage(request: RenderRequest) {
        sent.push(request.text);
        const answer = sendReply(this.render(request));
        setTimeout(() => this.onmessage?.({ data: answer }));
      }
      terminate() {}
    }
    beforeEach(() => {
      sent.length = 0;
      vi.stubGlobal('Worker', SessionWorker);
    });
    afterEach(() => void vi.unstubAllGlobals());

    it("is shown from the worker's early answer, and its text is sent only once", async () => {
      const opened = '# Opened early\n\nIts text.';
      startPreviewWorker(Promise.resolve(opened));
      await waitFor(() => expect(sent).toEqual([opened]));
      // The window mounts while the answer is on its way, empty until it has opened the file.
      const { preview, rerender } = setup({ editorContent: '' });
      await waitFor(() => expect(preview().querySelector('h1')?.textContent).toBe('Opened early'));
      rerender({ editorContent: opened });
      expect(sent).toEqual([opened]);
      rerender({ editorContent: `${opened} More.` });
      expect(sent).toEqual([opened, `${opened} More.`]);
      await waitFor(() => expect(preview().querySelector('p')?.textContent).toBe('Its text. More.'));
    });

    it('is rendered only as far as its first step before the window has it; the whole text follows then', async () => {
      const opened = Array.from({ length: 2_000 }, (_, i) => `## Part ${i}\n\nSome text of part ${i}.\n`).join('\n');
      startPreviewWorker(Promise.resolve(opened));
      await waitFor(() => expect(sent).toHaveLength(1));
      expect(sent[0]).toBe(renderSteps(null, opened)[0]);
      expect(sent[0].length).toBeLessThan(opened.length / 10);
      const { preview, rerender } = setup({ editorContent: '' });
      await waitFor(() => expect(preview().querySelector('h2')?.textContent).toBe('Part 0'));
      rerender({ editorContent: opened });
      await waitFor(() => expect(sent).toEqual([sent[0], opened]));
    });
  });

  describe('a worker that sticks on a part of the text, or fails on it', () => {
    const STUCK = new Error('stuck');
    const part = 'x <!-- <!-- stuck\n\n';
    const text = `# Before\n\n${part}After.\n`;
    const workers: ScriptedWorker[] = [];
    let failing = false;
    // Renders as the real worker does, but gives no answer (or says it failed) once it comes to
    // the part, unless the part is left out.
    class ScriptedWorker {
      onerror: unknown = null;
      onmessage: ((event: { data: unknown }) => void) | null = null;
      requests: RenderRequest[] = [];
      ended = false;
      private render = createRenderSession();
      constructor() {
        workers.push(this);
      }
      postMessage(request: RenderRequest) {
        this.requests.push(request);
        try {
          this.tell({ rendering: true });
          const answer = this.render(request, (working) => {
            if (request.watch) this.tell({ working });
            if (working.includes('<!--')) throw STUCK;
          });
          this.tell(sendReply(answer));
        } catch (error) {
          if (error !== STUCK) throw error;
          if (failing) this.tell({ failed: 'RangeError: Maximum call stack size exceeded' });
        }
      }
      tell(data: unknown) {
        queueMicrotask(() => this.onmessage?.({ data }));
      }
      terminate() {
        this.ended = true;
      }
    }
    const flush = () => act(async () => void (await Promise.resolve()));
    const overBudget = () => act(async () => void vi.advanceTimersByTime(RENDER_BUDGET_MS));
    beforeEach(() => {
      workers.length = 0;
      vi.stubGlobal('Worker', ScriptedWorker);
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
      vi.spyOn(console, 'warn').mockImplementation(() => {});
    });
    afterEach(() => {
      vi.useRealTimers();
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    });

    it.each([
      ['sticks', false],
      ['fails', true],
    ])('%s: the part is found by a new worker, left out by the next, and the rest is shown', async (_name, fails) => {
      failing = fails;
      const { preview } = setup({ editorContent: text });
      await flush();
      if (!fails) {
        // Within the budget the worker is left alone; past it, a new one is asked to tell where it works.
        await act(async () => void vi.advanceTimersByTime(RENDER_BUDGET_MS - 1));
        expect(workers).toHaveLength(1);
        await act(async () => void vi.advanceTimersByTime(1));
        await flush();
        expect(workers).toHaveLength(2);
        await overBudget();
      }
      await flush();
      expect(workers.map((w) => w.ended)).toEqual([true, true, false]);
      expect(workers.map((w) => w.requests.map((r) => [r.watch, r.skip]))).toEqual([[[false, []]], [[true, []]], [[false, [part]]]]);
      await flush();
      expect(preview().querySelector('h1')?.textContent).toBe('Before');
      expect(preview().querySelector('#preview-content > p')?.textContent).toBe('After.');
      // A part that stuck was waited for through both budgets; one the renderer failed on, not at all.
      expect(preview().querySelector('.preview-limits')?.textContent).toBe(
        `Line 3 is left out of the preview: it could not be rendered within ${fails ? 10 : 20} seconds. The document itself is unchanged; the rest is shown.`,
      );
      // A worker that has answered everything is not ended, however long it waits.
      await overBudget();
      await overBudget();
      expect(workers).toHaveLength(3);
      expect(workers[2].ended).toBe(false);
    });
  });

  it('renders on the main thread when the rendering worker cannot run', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    // A worker whose code fails to load, as in a build without the worker entries.
    class FailingWorker {
      onerror: ((event: { message: string }) => void) | null = null;
      onmessage: unknown = null;
      constructor() {
        setTimeout(() => this.onerror?.({ message: 'document is not defined' }));
      }
      postMessage() {}
      terminate() {}
    }
    vi.stubGlobal('Worker', FailingWorker);
    try {
      const { preview } = setup({ editorContent: '# Still shown[^1]\n\n[^1]: note' });
      await waitFor(() => expect(preview().querySelector('h1')?.textContent).toBe('Still shown1'));
      expect(preview().querySelector('section.footnotes li')).not.toBeNull();
      expect(error).toHaveBeenCalledWith(expect.stringContaining('Rendering worker failed'), 'document is not defined');
    } finally {
      vi.unstubAllGlobals();
      error.mockRestore();
    }
  });
});
