import type { Root } from 'hast';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMeasurer, stack, type BlockBox } from './measure';

// Margins above and below, and the span between, of blocks laid out one after another.
describe('the room blocks take, stacked', () => {
  it.each([
    ['one block as it is', [{ top: 16, height: 20, bottom: 8 }], { top: 16, height: 20, bottom: 8 }],
    ['the larger of two meeting margins stands between', [{ top: 16, height: 20, bottom: 8 }, { top: 12, height: 40, bottom: 4 }], { top: 16, height: 72, bottom: 4 }],
    ['a negative margin takes from the positive one', [{ top: 0, height: 10, bottom: 10 }, { top: -4, height: 10, bottom: 0 }], { top: 0, height: 26, bottom: 0 }],
    ['blocks that render nothing let margins meet across them', [{ top: 0, height: 10, bottom: 16 }, { top: 0, height: 0, bottom: 0 }, { top: 16, height: 10, bottom: 0 }], { top: 0, height: 36, bottom: 0 }],
    ['no blocks take no room', [], { top: 0, height: 0, bottom: 0 }],
  ])('%s', (_, boxes, expected) => {
    expect(stack(boxes)).toEqual(expected);
  });
});

// A long document is measured in many slices; laying the page out again for what was learnt takes
// far longer than a slice, so it must not follow every slice.
describe('measuring a long document out of sight', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  /** A preview of `count` blocks of one paragraph each, and what its measurer learns. */
  function setUp(count: number) {
    const preview = document.createElement('div');
    Object.defineProperty(preview, 'clientWidth', { value: 600 });
    document.body.appendChild(preview);
    const boxes = new Map<number, BlockBox>();
    const relayouts: number[] = [];
    const tree: Root = { type: 'root', children: [{ type: 'element', tagName: 'p', properties: {}, children: [{ type: 'text', value: 'Text' }] }] };
    const measurer = createMeasurer({
      preview: () => preview,
      *pending() {
        for (let id = 0; id < count; id++) if (!boxes.has(id)) yield [id, id];
      },
      tree: () => tree,
      measured: (results) => results.forEach(({ id, box }) => boxes.set(id, box)),
      relayout: () => relayouts.push(boxes.size),
      reset: () => boxes.clear(),
    });
    return { preview, boxes, relayouts, measurer };
  }

  it('measures nothing while the document only stands open, and all of it once the page is first scrolled', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const { boxes, relayouts, measurer } = setUp(100);
    const editor = document.createElement('div');
    document.body.appendChild(editor);
    try {
      measurer.schedule();
      await vi.advanceTimersByTimeAsync(1_000);
      // What measuring loads would be there by now.
      await import('hast-util-to-html');
      await vi.advanceTimersByTimeAsync(10_000);
      measurer.schedule();
      await vi.advanceTimersByTimeAsync(10_000);
      expect(boxes.size).toBe(0);
      expect(document.querySelector('.preview-measure-frame')).toBeNull();
      // Either pane: a scroll of the editor starts it as one of the preview does.
      editor.dispatchEvent(new Event('scroll'));
      await vi.waitFor(() => expect(relayouts.at(-1)).toBe(100), { timeout: 30_000 });
      // From then on a change is measured without waiting for another scroll.
      boxes.delete(7);
      measurer.schedule();
      await vi.waitFor(() => expect(boxes.has(7)).toBe(true), { timeout: 30_000 });
    } finally {
      measurer.dispose();
    }
  });

  it('lays the page out again a few times while measuring goes on, and once after the last block', async () => {
    const COUNT = 2000;
    // Each reading of the clock moves it on: slices end after a few blocks, as on a busy page.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 3));
    const { preview, relayouts, measurer } = setUp(COUNT);
    try {
      measurer.schedule();
      preview.dispatchEvent(new Event('scroll'));
      await vi.waitFor(() => expect(relayouts.at(-1)).toBe(COUNT), { timeout: 30_000 });
      // Over a hundred slices; the page is laid out again at the first, about once a second of
      // measuring (a few seconds of the moving clock), and at the end.
      expect(relayouts.length).toBeGreaterThanOrEqual(2);
      expect(relayouts.length).toBeLessThanOrEqual(5);
    } finally {
      measurer.dispose();
    }
  });
});
