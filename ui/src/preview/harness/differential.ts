// The incremental preview against the full render: each document of the corpus on its own,
// then seeded random documents made of corpus pieces, each edited step by step through one
// render session (as the preview's worker keeps it), every step compared with the full render.
import type { Root, RootContent } from 'hast';
import { toHtml } from 'hast-util-to-html';
import { markdownToHast } from '../pipeline';
import { createRenderSession, type RenderReply } from '../renderProtocol';
import { differentialCorpus } from './diffCorpus';

export interface Difference {
  /** The text whose incremental render differs from its full render. */
  text: string;
  /** The text rendered just before in the same session, when the difference came after an edit. */
  previous: string | null;
  full: string;
  incremental: string;
}

export interface DifferentialReport {
  cases: number;
  differences: Difference[];
}

export interface DifferentialOptions {
  seed: number;
  /** Random documents to build and edit. */
  documents: number;
  /** Edits per random document. */
  edits: number;
  /** Stop building documents after this many milliseconds (the corpus always runs whole). */
  budgetMs?: number;
  /** Leave out the corpus run (only random documents). */
  skipCorpus?: boolean;
}

/** A small seeded generator (mulberry32): the same seed gives the same documents and edits. */
export function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const fullHtml = (text: string): string => toHtml(markdownToHast(text));

/** What the preview shows for a session's replies: trees by id, joined as the preview joins them. */
export function sessionViewer() {
  const render = createRenderSession();
  const trees = new Map<number, Root>();
  let footer: RenderReply['footer'] = null;
  return (text: string): string => {
    const reply: RenderReply = render({ text });
    if (reply.footer !== undefined) footer = reply.footer;
    for (const [id, tree] of reply.trees) trees.set(id, tree);
    const children: RootContent[] = [];
    reply.ids.forEach((id, i) => {
      if (i > 0) children.push({ type: 'text', value: '\n' });
      children.push(...trees.get(id)!.children);
    });
    if (footer) children.push({ type: 'text', value: '\n' }, footer);
    for (const id of trees.keys()) if (!reply.ids.includes(id)) trees.delete(id);
    return toHtml({ type: 'root', children });
  };
}

const SNIPPETS = [
  '\n', '\n\n', '\n\n\n', ' ', '  ', '    ', '\t', '`', '```', '~~~', '$', '$$', '<div>', '</div>', '<a>', '</a>',
  '<b>', '<!--', '-->', '<pre>', '<td>', '-', '- ', '* ', '1. ', '2) ', '> ', '[', ']', '[^a]', '[^b]', ']:', '[a]',
  '[a]: /u', '[^a]: note', '*', '_', '**', '|', '| a |\n|---|', '---', '===', '#', '# ', '\\', '&amp;', '&ouml;',
  '\r', '\r\n', 'a', 'b c', 'text', ':smile:', '─', 'www.x.org', '<https://x.org>',
];

function edit(text: string, next: () => number): string {
  const at = Math.floor(next() * (text.length + 1));
  const kind = next();
  if (kind < 0.5 || text.length === 0) {
    const snippet = SNIPPETS[Math.floor(next() * SNIPPETS.length)];
    return text.slice(0, at) + snippet + text.slice(at);
  }
  const length = 1 + Math.floor(next() * 6);
  if (kind < 0.85) return text.slice(0, at) + text.slice(at + length);
  // Move a piece of the text elsewhere.
  const piece = text.slice(at, at + length);
  const rest = text.slice(0, at) + text.slice(at + length);
  const to = Math.floor(next() * (rest.length + 1));
  return rest.slice(0, to) + piece + rest.slice(to);
}

const SEPARATORS = ['\n', '\n\n', '\n\n\n', '\n \n', '\n\t\n', ''];

/** Lets the event loop run: a test runner's own messages are answered between documents. */
const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Runs the check; differences are reported, not thrown. It gives way to the event loop after each
 * document, so a long run on a busy machine never holds the thread for minutes at a stretch.
 */
export async function runDifferential(options: DifferentialOptions): Promise<DifferentialReport> {
  const report: DifferentialReport = { cases: 0, differences: [] };
  const corpus = differentialCorpus();
  const check = (view: (text: string) => string, text: string, previous: string | null) => {
    report.cases++;
    const full = fullHtml(text);
    const incremental = view(text);
    if (incremental !== full) report.differences.push({ text, previous, full, incremental });
  };
  if (!options.skipCorpus) {
    for (const text of corpus) {
      check(sessionViewer(), text, null);
      await yieldToEventLoop();
    }
  }

  const next = random(options.seed);
  const started = Date.now();
  for (let d = 0; d < options.documents; d++) {
    if (options.budgetMs !== undefined && Date.now() - started > options.budgetMs) break;
    const pieces = 2 + Math.floor(next() * 6);
    let text = '';
    for (let p = 0; p < pieces; p++) {
      if (p > 0) text += SEPARATORS[Math.floor(next() * SEPARATORS.length)];
      text += corpus[Math.floor(next() * corpus.length)];
    }
    const view = sessionViewer();
    check(view, text, null);
    for (let e = 0; e < options.edits; e++) {
      const before = text;
      text = edit(text, next);
      check(view, text, before);
    }
    await yieldToEventLoop();
  }
  return report;
}

/**
 * A shorter text that still differs when rendered fresh: lines, then characters, are dropped
 * while the difference stays. Used to report differences readably.
 */
export function shrink(text: string): string {
  const differs = (t: string) => sessionViewer()(t) !== fullHtml(t);
  if (!differs(text)) return text;
  let current = text;
  for (const unit of ['line', 'char'] as const) {
    let progress = true;
    while (progress) {
      progress = false;
      const parts = unit === 'line' ? current.split(/(?<=\n)/) : [...current];
      for (let i = 0; i < parts.length; i++) {
        const candidate = [...parts.slice(0, i), ...parts.slice(i + 1)].join('');
        if (differs(candidate)) {
          current = candidate;
          progress = true;
          break;
        }
      }
    }
  }
  return current;
}
