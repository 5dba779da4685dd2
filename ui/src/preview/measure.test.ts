import { describe, expect, it } from 'vitest';
import { stack } from './measure';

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
