// Messages between the preview and its rendering worker, and the bookkeeping both sides share.
import type { Element, Root } from 'hast';
import { createIncrementalCache, renderIncremental, type IncrementalCache } from './incremental';

export interface RenderRequest {
  text: string;
}

export interface RenderReply {
  /** The document's blocks in order, by id, a line feed between two; equal ids carry equal trees. */
  ids: number[];
  /** Trees of the ids the receiver has not been sent before. */
  trees: Array<[number, Root]>;
  footer: Element | null;
}

/** Renders texts one after another and answers with only what changed since the last answer. */
export function createRenderSession(): (request: RenderRequest) => RenderReply {
  const cache: IncrementalCache = createIncrementalCache();
  let ids = new Map<string, number>();
  let next = 0;
  return ({ text }) => {
    const result = renderIncremental(text, cache);
    const seen = new Map<string, number>();
    const current = new Map<string, number>();
    const reply: RenderReply = { ids: [], trees: [], footer: result.footer };
    for (const block of result.blocks) {
      const occurrence = (seen.get(block.key) ?? 0) + 1;
      seen.set(block.key, occurrence);
      const name = `${occurrence}/${block.key}`;
      let id = ids.get(name);
      if (id === undefined) {
        id = next++;
        reply.trees.push([id, block.tree]);
      }
      current.set(name, id);
      reply.ids.push(id);
    }
    ids = current;
    return reply;
  };
}
