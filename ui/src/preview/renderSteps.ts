// How a text is rendered in steps when it changes much from the last one rendered (the first text,
// an opened file): ever longer beginnings of it, so that the top shows soon.

/** Blocks (ended by a blank line) in the first step of a large change at most. */
export const FIRST_BLOCKS = 32;

/** Characters of new text rendered per step when a change is large. */
export const RENDER_STEP = 64 * 1024;

/** Where the `count`-th blank line from `from` on begins, if that is before `limit`; else `limit`. */
function blocksEnd(text: string, from: number, count: number, limit: number): number {
  let at = from - 2;
  for (let n = 0; n < count; n++) {
    at = text.indexOf('\n\n', at + 2);
    if (at < 0 || at >= limit) return limit;
  }
  return at;
}

/**
 * The texts to render, in order, to go from `previous` to `text`: the text itself, or for a
 * change larger than RENDER_STEP, ever longer beginnings of it (each ending at a blank line)
 * and then the whole.
 */
export function renderSteps(previous: string | null, text: string, step = RENDER_STEP): string[] {
  let head = 0;
  if (previous !== null) {
    const shortest = Math.min(previous.length, text.length);
    while (head < shortest && previous.charCodeAt(head) === text.charCodeAt(head)) head++;
    let tail = 0;
    while (tail < shortest - head && previous.charCodeAt(previous.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
    if (text.length - head - tail <= step) return [text];
  }
  // The first step is small (2 KB, and at most FIRST_BLOCKS blocks: a screenful of most texts),
  // so that the top shows soon even before anything is warm: the first render in a fresh worker
  // costs several times a warm one, and most of it goes by block.
  const steps: string[] = [];
  for (let size = step / 32, target = blocksEnd(text, head, FIRST_BLOCKS, head + size); target < text.length - step / 2; size = Math.min(step, size * 2), target += size) {
    const at = text.indexOf('\n\n', target);
    if (at < 0 || at >= text.length - step / 2) break;
    steps.push(text.slice(0, at + 2));
    target = at + 2;
  }
  steps.push(text);
  return steps;
}
