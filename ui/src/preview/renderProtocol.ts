// Messages between the preview and its rendering worker, and the bookkeeping both sides share.
import type { Element, Root } from 'hast';
import { boundMarkdown, type LimitHit } from '../markdown/bounds';
import { blockSize, type BlockSize } from './blockSize';
import {
  blockTree,
  createIncrementalCache,
  releaseTree,
  renderIncremental,
  TRAILING_BLANK_LINES,
  type IncrementalCache,
  type ResultBlock,
} from './incremental';

export interface RenderRequest {
  text: string;
  /** Parts left out of the text: each where it stands from a line's start, as its line breaks. */
  skip?: readonly string[];
  /** How long each part was worked on before it was left out, in seconds. */
  skipSeconds?: readonly number[];
  /** Tell the page each part before working on it (a `RenderProgress`). */
  watch?: boolean;
}

/** Sent as the worker starts to render a text (an answer follows when it is done). */
export interface RenderStart {
  rendering: true;
}

/** The part of the text the worker works on now, sent before the work when asked to watch. */
export interface RenderProgress {
  working: string;
}

/** The worker could not render the request (it is to be started again). */
export interface RenderFailure {
  failed: string;
}

export type WorkerMessage = SentReply | RenderStart | RenderProgress | RenderFailure;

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

/**
 * An answer as the page takes it: each new block as its tree's JSON text, which the page keeps as
 * it is (it makes the tree again only for a block it shows), and what the tree tells of its height.
 */
export interface SentReply extends Omit<RenderReply, 'trees'> {
  blocks: Array<[number, string, BlockSize]>;
}

export function sendReply({ trees, ...reply }: RenderReply): SentReply {
  return { ...reply, blocks: trees.map(([id, tree]) => [id, JSON.stringify(tree), blockSize(tree)]) };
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
export function createRenderSession(): (request: RenderRequest, watch?: (part: string) => void) => RenderReply {
  const cache: IncrementalCache = createIncrementalCache();
  // Ids by block: a block that stands more than once in the document gets one id per place.
  const known = new Map<ResultBlock, Known>();
  let answer = 0;
  let next = 0;
  let footer: Element | null | undefined;
  return ({ text, skip, skipSeconds }, watch) => {
    const bounded = boundMarkdown(text);
    const kept = leaveOut(bounded.text, skip, skipSeconds);
    const result = renderIncremental(kept.text, cache, watch && ((from, to) => watch(kept.text.slice(from, to))));
    const reply: RenderReply = { ids: [], trees: [], limits: [...bounded.limits, ...kept.left] };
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

const LINE_BREAKS = /\r\n|\r|\n/g;
const linesIn = (text: string) => text.match(LINE_BREAKS)?.length ?? 0;

/**
 * `text` without the parts: each, wherever it stands from the start of a line, becomes its line
 * breaks alone (so that the lines after it keep their numbers); and the lines left out.
 */
export function leaveOut(
  text: string,
  parts: readonly string[] | undefined,
  seconds?: readonly number[],
): { text: string; left: LimitHit[] } {
  const left: LimitHit[] = [];
  if (!parts?.length) return { text, left };
  const cuts: Array<[number, string, number | undefined]> = [];
  parts.forEach((part, index) => {
    if (part.trim() === '') return;
    for (let at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
      if (at === 0 || text[at - 1] === '\n' || text[at - 1] === '\r') cuts.push([at, part, seconds?.[index]]);
    }
  });
  if (cuts.length === 0) return { text, left };
  cuts.sort((a, b) => a[0] - b[0]);
  let out = '';
  let from = 0;
  let line = 1;
  for (const [at, part, spent] of cuts) {
    if (at < from) continue;
    line += linesIn(text.slice(from, at));
    const shown = part.replace(TRAILING_BLANK_LINES, '');
    left.push({ kind: 'time', line, to: line + linesIn(shown), ...(spent === undefined ? {} : { seconds: spent }) });
    const breaks = part.replace(/[^\r\n]/g, '');
    out += text.slice(from, at) + breaks;
    line += linesIn(part);
    from = at + part.length;
  }
  return { text: out + text.slice(from), left };
}
