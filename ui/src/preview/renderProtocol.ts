// Messages between the preview and its rendering worker, and the bookkeeping both sides share.
import type { Element, Root } from 'hast';
import { blockTree, createIncrementalCache, releaseTree, renderIncremental, type IncrementalCache, type ResultBlock } from './incremental';

export interface RenderRequest {
  text: string;
}

export interface RenderReply {
  /** The document's blocks in order, by id, a line feed between two; equal ids carry equal trees. */
  ids: number[];
  /** Trees of the ids the receiver has not been sent before. */
  trees: Array<[number, Root]>;
  /** The footnote section; left out when it is the same as in the last answer. */
  footer?: Element | null;
}

interface Known {
  id: number;
  /** The last answer that used the block, and how often it stood in it after the first time. */
  answer: number;
  again: number;
  /** Ids of its further places. */
  repeats: number[];
}

/**
 * Renders texts one after another and answers with only what changed since the last answer.
 * The receiver keeps what it was sent; this side keeps blocks by identity only and lets go of
 * their trees once sent (a block that needs sending again, at a further place, is made again).
 */
export function createRenderSession(): (request: RenderRequest) => RenderReply {
  const cache: IncrementalCache = createIncrementalCache();
  // Ids by block: a block that stands more than once in the document gets one id per place.
  const known = new Map<ResultBlock, Known>();
  let answer = 0;
  let next = 0;
  let footer: Element | null | undefined;
  return ({ text }) => {
    const result = renderIncremental(text, cache);
    const reply: RenderReply = { ids: [], trees: [] };
    if (result.footer !== footer) reply.footer = footer = result.footer;
    answer++;
    for (const block of result.blocks) {
      let k = known.get(block);
      let id: number | undefined;
      if (!k) {
        k = { id: next++, answer, again: 0, repeats: [] };
        known.set(block, k);
        id = k.id;
        reply.trees.push([id, blockTree(block)]);
      } else if (k.answer !== answer) {
        k.answer = answer;
        k.again = 0;
        id = k.id;
      } else {
        id = k.repeats[k.again++];
        if (id === undefined) {
          id = next++;
          k.repeats.push(id);
          reply.trees.push([id, blockTree(block)]);
        }
      }
      reply.ids.push(id);
    }
    for (const [block, k] of known) {
      if (k.answer !== answer) known.delete(block);
      else k.repeats.length = k.again;
    }
    for (const block of result.blocks) releaseTree(block);
    return reply;
  };
}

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
