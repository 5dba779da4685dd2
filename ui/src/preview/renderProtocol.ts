// Messages between the preview and its rendering worker, and the bookkeeping both sides share.
import type { Element, Root } from 'hast';
import { boundMarkdown, type LimitHit } from '../markdown/bounds';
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
  /** The bounds the text went past (markdown/bounds): the rest is shown as text. */
  limits: LimitHit[];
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
    const bounded = boundMarkdown(text);
    const result = renderIncremental(bounded.text, cache);
    const reply: RenderReply = { ids: [], trees: [], limits: bounded.limits };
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
