// Incremental preview: the text is cut into blocks, each block is rendered on its own and kept by
// its text, and what reaches across blocks is put back so that the result equals markdownToHast
// of the whole text (both given a text within the parser's bounds).
//
// Blocks. The line scanner (blocks.ts) proposes pieces; each cut is then checked with the parser:
// - Markdown: the block's last top-level construct must not take in the next line, and the next
//   line must start the same construct as it does at the top of a text (after indented code,
//   for one, a lone "-" is a paragraph). Where a cut fails, pieces are joined;
// - raw HTML: the block's HTML must leave nothing open for what follows (an element, a
//   formatting element to reopen, a table or text mode). A paragraph rendered after the block is
//   compared with the same paragraph rendered alone; where it differs, blocks are joined.
// The HTML parser also remembers whether anything has been inserted yet (a table cell at the very
// top is kept, later it is dropped): blocks after one that did are rendered in that state.
//
// Across blocks:
// - link and footnote definitions made in other blocks are written before the block (after it
//   for the first block) when the block mentions their labels, so it parses as it does in place;
// - footnote references are numbered, and the footnote section built, over the whole text;
// - the first list of a block after another block is marked as a list break;
// - blocks are joined with the line feed that the full render puts between top-level nodes,
//   also around blocks whose HTML renders to nothing.
import type { Element, ElementContent, Nodes, Root, RootContent } from 'hast';
import { toHtml } from 'hast-util-to-html';
import type { Definition, FootnoteDefinition, FootnoteReference, Root as MdastRoot, RootContent as MdastContent } from 'mdast';
import type { State } from 'mdast-util-to-hast';
import { normalizeUri } from 'micromark-util-sanitize-uri';
import remarkRehype from 'remark-rehype';
import { visit } from 'unist-util-visit';
import { VFile } from 'vfile';
import { pieceStarts, updatePieceStarts } from './blocks';
import { afterRawSteps, hasRawHtml, hastOf, markdownSteps, parseRawHtml, toHtmlTreeOptions } from './pipeline';
import { putBackPlainRows } from './tableRows';
import { applyListBreaks } from './remarkListBreak';
import { detached } from '../platform/detached';

const PREFIX = 'user-content-';
const SEQ = 'dataFootnoteSeq';
const BACKREFS = 'x-footnote-backrefs';
const MARKER = 'dataIncrementalMarker';

interface FootnoteRef {
  seq: number;
  id: string;
}

interface FootnoteDef {
  id: string;
  refs: FootnoteRef[];
  /** The list item's children, rendered, with a BACKREFS element where the back links go. */
  children: ElementContent[];
  /** Its raw HTML leaves something open for the back links and the notes after it. */
  leaks: boolean;
}

interface LinkDefinition {
  identifier: string;
  url: string;
  title: string | null | undefined;
}

/** What a block's text parsed alone tells, whatever the rest of the document. */
interface BlockFacts {
  /** The last top-level construct: its type and where its first line starts, or null. */
  tail: { type: string; start: number } | null;
  /** A blank line stands between the last construct and the end of the text. */
  gapAfter: boolean;
  links: LinkDefinition[];
  footnotes: string[];
}

/**
 * A block of a render's result. Its tree may be let go of (releaseTree) while the block stays in
 * the cache: blockTree makes it again, the same, when it is asked for.
 */
export interface ResultBlock {
  tree: Root | null;
}

/** One block rendered on its own. */
interface RenderedBlock extends ResultBlock {
  /**
   * What it was rendered from, to render it again once its tree was let go of: the text, the
   * definitions written beside it, and where it was rendered (see Pass.render).
   */
  text: string;
  context: string;
  where: number;
  /** The tree as JSON text, kept once the tree was let go of (blocks with footnote references). */
  saved?: string;
  /** The last render that used it. */
  pass: number;
  /** The block gives top-level nodes (the full render puts line feeds around them). */
  hasOutput: boolean;
  refs: FootnoteRef[];
  definitions: FootnoteDef[];
  /** Its raw HTML leaves something open for what follows. */
  leaks: boolean;
  /** Rendered first: whether the HTML parser has inserted something after it. */
  settles: boolean;
}

interface Sink {
  current: FootnoteRef[];
  seq: number;
  refs: FootnoteRef[];
  definitions: FootnoteDef[];
  contentStart: number;
  contentEnd: number;
}

const sinkOf = (state: State) => (state.options as { file: VFile }).file.data.footnoteSink as Sink;
const upper = (identifier: string) => String(identifier).toUpperCase();
const safeIdOf = (id: string) => normalizeUri(id.toLowerCase());
const inContent = (sink: Sink, offset: number | undefined) =>
  (offset ?? 0) >= sink.contentStart && (offset ?? 0) < sink.contentEnd;

// A footnote reference whose number and id suffix are filled in once the whole text is known.
function pendingFootnoteReference(state: State, node: FootnoteReference): Element {
  const sink = sinkOf(state);
  const id = upper(node.identifier);
  const ref = { seq: sink.seq++, id };
  sink.current.push(ref);
  const link: Element = {
    type: 'element',
    tagName: 'a',
    properties: {
      href: `#${PREFIX}fn-${safeIdOf(id)}`,
      id: `${PREFIX}fnref-${safeIdOf(id)}`,
      dataFootnoteRef: true,
      ariaDescribedBy: ['footnote-label'],
      [SEQ]: ref.seq,
    },
    children: [],
  };
  state.patch(node, link);
  const sup: Element = { type: 'element', tagName: 'sup', properties: {}, children: [link] };
  state.patch(node, sup);
  return state.applyData(node, sup) as Element;
}

// A footnote definition renders nothing in place; its content is kept for the footnote section,
// shaped as the section shapes it, with a stand-in for the back links. Definitions are listed
// in document order, an outer one before those nested in it.
function collectFootnoteDefinition(state: State, node: FootnoteDefinition): undefined {
  const sink = sinkOf(state);
  if (!inContent(sink, node.position?.start.offset)) return undefined;
  const def: FootnoteDef = { id: upper(node.identifier), refs: [], children: [], leaks: false };
  sink.definitions.push(def);
  const outer = sink.current;
  sink.current = def.refs;
  const content = state.all(node);
  sink.current = outer;
  const backrefs: Element = { type: 'element', tagName: BACKREFS, properties: {}, children: [] };
  const tail = content[content.length - 1];
  if (tail && tail.type === 'element' && tail.tagName === 'p') {
    const last = tail.children[tail.children.length - 1];
    if (last && last.type === 'text') last.value += ' ';
    else tail.children.push({ type: 'text', value: ' ' });
    tail.children.push(backrefs);
  } else {
    // Back links stand among the item's blocks, each on a line of its own.
    backrefs.properties.dataBlockLevel = true;
    content.push(backrefs);
  }
  def.children = state.wrap(content, true);
  return undefined;
}

const toHast = remarkRehype({
  ...toHtmlTreeOptions,
  handlers: { footnoteReference: pendingFootnoteReference, footnoteDefinition: collectFootnoteDefinition },
} as never) as unknown as (tree: MdastRoot, file: VFile) => Root;
declare module 'vfile' {
  interface DataMap {
    footnoteSink: Sink;
  }
}

// With the text as the file's value: steps may look at the source.
const parse = (text: string) => markdownSteps.runSync(markdownSteps.parse(text), text) as MdastRoot;

// ---------------------------------------------------------------------------------------------
// Facts of a block's text alone

// The empty list that the many blocks without definitions, notes or references share.
const NONE: never[] = [];
const orNone = <T>(list: T[]): T[] => (list.length > 0 ? list : NONE);

const RISKY_TAILS = new Set(['code', 'math', 'html', 'list', 'footnoteDefinition', 'blockquote']);
export const TRAILING_BLANK_LINES = /(?:\r\n|\r|\n)[ \t]*(?:(?:\r\n|\r|\n)[ \t]*)*$|^[ \t]*$/;

function lineStartBefore(text: string, offset: number): number {
  let at = offset;
  while (at > 0 && text[at - 1] !== '\n' && text[at - 1] !== '\r') at--;
  return at;
}

function factsOf(text: string, tree: MdastRoot): BlockFacts {
  const last = tree.children[tree.children.length - 1];
  const lastEnd = last?.position?.end.offset ?? 0;
  const facts: BlockFacts = {
    tail: last ? { type: last.type, start: lineStartBefore(text, last.position?.start.offset ?? 0) } : null,
    gapAfter: (text.slice(lastEnd).match(/\r\n|\r|\n/g)?.length ?? 0) >= 2,
    links: NONE,
    footnotes: NONE,
  };
  if (text.includes(']:')) {
    facts.links = [];
    facts.footnotes = [];
    visit(tree, (node) => {
      if (node.type === 'definition') {
        const { identifier, url, title } = node as Definition;
        facts.links.push({ identifier, url, title });
      } else if (node.type === 'footnoteDefinition') {
        facts.footnotes.push((node as FootnoteDefinition).identifier);
      }
    });
  }
  return facts;
}

// Labels match with white space folded and case folded.
const fold = (text: string) => text.replace(/[\t\n\r ]+/g, ' ').toLowerCase().toUpperCase().toLowerCase();

// Equal trees (but for positions, unless asked).
const shape = (nodes: MdastContent[], positions = false) =>
  JSON.stringify(nodes, (key, value: unknown) => (key === 'position' && !positions ? undefined : value));

/**
 * Whether the block whose last top-level construct is `tail` (up to the end of the block,
 * blank lines included) ends before `following`, the next piece's first lines: the construct
 * does not take them in and holds the same as at the end of the text, and they parse as they
 * do at the top of a text.
 */
function endsBefore(tail: string, following: string): boolean {
  const tree = parse(tail + following);
  const at = tail.length;
  const before = tree.children.filter((n) => (n.position?.start.offset ?? 0) < at);
  if (before.some((n) => (n.position?.end.offset ?? Infinity) > at)) return false;
  // What the construct holds at the end of the block (blank lines kept by an open fence in a
  // list item, say) must be what it holds before the next line.
  if (shape(before, true) !== shape(parse(tail).children, true)) return false;
  const after = tree.children.filter((n) => (n.position?.start.offset ?? 0) >= at);
  return shape(after) === shape(parse(following).children);
}

// ---------------------------------------------------------------------------------------------
// Rendering one block

const SENTINEL: Element = { type: 'element', tagName: 'p', properties: {}, children: [{ type: 'text', value: 'x' }] };
const SENTINEL_HTML = toHtml(SENTINEL);
// Any element settles the HTML parser as the first block of the document does.
const SETTLER: Element = { type: 'element', tagName: 'span', properties: { [MARKER]: '' }, children: [] };

function withoutSettler(tree: Root, settled: boolean): Root {
  if (settled) tree.children.shift();
  return tree;
}

const withoutBackrefs = (nodes: ElementContent[]): ElementContent[] =>
  nodes
    .filter((n) => n.type !== 'element' || n.tagName !== BACKREFS)
    .map((n) => (n.type === 'element' ? { ...n, children: withoutBackrefs(n.children) } : n));

// A note's raw HTML must leave nothing open where its back links and the next notes go.
function definitionLeaks(children: ElementContent[], file: VFile): boolean {
  if (!hasRawHtml({ type: 'root', children } as Root)) return false;
  const inItem = (extra: ElementContent[]): Root => ({
    type: 'root',
    children: [{ type: 'element', tagName: 'li', properties: {}, children: [...withoutBackrefs(children), ...extra] }],
  });
  const alone = toHtml(parseRawHtml(inItem([]), file));
  const followed = toHtml(parseRawHtml(inItem([structuredClone(SENTINEL)]), file));
  return followed !== alone.replace(/<\/li>$/, `${SENTINEL_HTML}</li>`);
}

function stripPositions(node: Nodes): void {
  delete node.position;
  if ('children' in node) for (const child of node.children) stripPositions(child);
}

interface RenderInput {
  text: string;
  /** Definitions of other blocks that the block mentions; written before it, or after it when first. */
  context: string;
  first: boolean;
  /** A blank line stands between the block and the construct before it. */
  gap: boolean;
  /** The HTML parser has inserted something before this block. */
  settled: boolean;
}

/** Renders a block; null when its definitions cannot be put beside it (the caller renders whole). */
function renderBlock({ text, context, first, gap, settled }: RenderInput, ready: MdastRoot | undefined): RenderedBlock | null {
  let source = text;
  let contentStart = 0;
  let contentEnd = text.length;
  if (context && first) {
    source = /(?:\r|\n)[ \t]*(?:\r|\n)$/.test(text) ? `${text}${context}` : `${text}\n\n${context}`;
  } else if (context) {
    source = `${context}\n\n${text}`;
    contentStart = context.length + 2;
    contentEnd = source.length;
  }
  const file = new VFile(source);
  const tree = context ? parse(source) : (ready ?? parse(source));
  if (context) {
    // The definitions must stand on their own, and all of them must have been read as such.
    let definitions = 0;
    for (const node of tree.children) {
      const start = node.position?.start.offset ?? 0;
      const end = node.position?.end.offset ?? 0;
      if (start >= contentStart && start < contentEnd) {
        if (end > contentEnd) return null;
      } else if (node.type === 'definition' || node.type === 'footnoteDefinition') {
        if (start < contentStart && end > contentStart) return null;
        definitions++;
      } else {
        return null;
      }
    }
    if (definitions !== context.split('\n\n').length) return null;
  }
  const sink: Sink = { current: [], seq: 0, refs: [], definitions: [], contentStart, contentEnd };
  sink.current = sink.refs;
  file.data.footnoteSink = sink;
  applyListBreaks(tree, { startOffset: contentStart, endOffset: contentEnd, precededByGap: gap });
  const hast = toHast(tree, file);
  const hasRaw = hasRawHtml(hast);
  const nodes = hast.children;
  const withSettler = (extra: RootContent[]): Root => ({
    type: 'root',
    children: settled ? [structuredClone(SETTLER), ...nodes, ...extra] : [...nodes, ...extra],
  });
  const rendered = withoutSettler(parseRawHtml(withSettler([]), file), settled);
  let leaks = false;
  let settles = nodes.some((n) => n.type === 'element');
  if (hasRaw) {
    const followed = withoutSettler(parseRawHtml(withSettler([{ type: 'text', value: '\n' }, structuredClone(SENTINEL)]), file), settled);
    leaks = toHtml(followed) !== `${toHtml(rendered)}\n${SENTINEL_HTML}`;
    if (!leaks) {
      // A table cell is kept only while nothing has been inserted. A block may also leave a
      // table's part open without showing it (the rows of `<tr></tr>`): a cell after it then
      // starts a row. Either way the next block would render otherwise than in place.
      const cell: RootContent = { type: 'raw', value: '<td>' };
      const probe = withoutSettler(parseRawHtml(withSettler([{ type: 'text', value: '\n' }, cell]), file), settled);
      if (!settled) {
        const lastNode = probe.children[probe.children.length - 1];
        settles = !(lastNode && lastNode.type === 'element' && lastNode.tagName === 'td');
      }
      leaks = toHtml(probe) !== `${toHtml(rendered)}\n${settled || settles ? '' : '<td></td>'}`;
    }
  }
  const done = afterRawSteps.runSync(rendered, file) as Root;
  putBackPlainRows(done, tree);
  if (sink.definitions.length > 0) {
    for (const d of sink.definitions) d.leaks = definitionLeaks(d.children, file);
    // Definitions get the HTML steps in the place where they end up: an item of the footnote
    // list. Each on its own: only referenced notes reach the list, and one whose raw HTML stays
    // open makes the whole text render at once (renderIncremental).
    for (const d of sink.definitions) {
      const item: Element = { type: 'element', tagName: 'li', properties: { id: `${PREFIX}fn-${safeIdOf(d.id)}` }, children: d.children };
      const list: Root = { type: 'root', children: [{ type: 'element', tagName: 'ol', properties: {}, children: [item] }] };
      const finished = afterRawSteps.runSync(parseRawHtml(list, file), file) as Root;
      const ol = finished.children.find((c): c is Element => c.type === 'element');
      const li = ol?.children.find((c): c is Element => c.type === 'element');
      d.children = li?.children ?? [];
    }
  }
  // Positions served the rules above; the kept and posted trees do without them.
  stripPositions(done);
  for (const d of sink.definitions) for (const child of d.children) stripPositions(child);
  return {
    tree: done,
    text,
    context,
    where: 0,
    saved: undefined,
    pass: 0,
    hasOutput: nodes.length > 0,
    refs: orNone(sink.refs),
    definitions: orNone(sink.definitions),
    leaks,
    settles,
  };
}

// ---------------------------------------------------------------------------------------------
// Definitions written beside a block

// Written with character references where needed, so that they read back to the same values.
const inDestination = (url: string) =>
  `<${url.replace(/[&<>\\\n\r]/g, (c) => `&#${c.charCodeAt(0)};`)}>`;
const inTitle = (title: string) => `"${title.replace(/[&"\\\n\r]/g, (c) => `&#${c.charCodeAt(0)};`)}"`;

// A label that starts with "^" would read as a note's; a space inside keeps it a link's label
// (a note's label has none) and folds away when labels are matched.
const inLabel = (identifier: string) => (identifier.startsWith('^') ? `[${identifier} ]` : `[${identifier}]`);

function linkDefinitionSource({ identifier, url, title }: LinkDefinition): string {
  return `${inLabel(identifier)}: ${inDestination(url)}${title == null ? '' : ` ${inTitle(title)}`}`;
}

// An identifier may be mentioned when its folded form occurs in the folded text. Identifiers
// beyond ASCII fold in ways a substring test cannot follow: they always count as mentioned.
const mentions = (folded: string, identifier: string) => !/^[\x20-\x7e]*$/.test(identifier) || folded.includes(identifier);

// ---------------------------------------------------------------------------------------------
// The incremental render

export interface IncrementalResult {
  /**
   * The blocks that give top-level nodes, in order; a line feed stands between two of them. A
   * block that did not change is the same object from one render to the next.
   */
  blocks: ResultBlock[];
  /** The footnote section, when the text has referenced footnotes. */
  footer: Element | null;
}

/** What is known of one block text: kept between renders while the text is in the document. */
interface Entry {
  id: number;
  /** The text, detached from the document it came from (cached blocks keep no old whole text alive). */
  text: string;
  facts?: BlockFacts;
  /** The tree parsed for the facts, handed to the render of the same text in the same pass. */
  tree?: MdastRoot;
  /** The first lines, which decide the cut before the block. */
  head?: string;
  /** The last cut check: the lines that followed and whether the cut held. */
  cut?: { following: string; ok: boolean };
  /** The entry of the text the block is rendered from (its own, or without blank lines at its end). */
  core?: Entry;
  /** The labels of other blocks' definitions that the text mentions, for a set of labels. */
  mentioned?: { version: number; footnotes: string[]; links: string[] };
  /** The text holds a "[" (only such a text can mention a label). */
  bracket?: boolean;
  /** Renders by where they were made (first, after a gap, HTML parser settled, definitions). */
  renders: RenderedBlock[];
  /** The last render that used it. */
  pass: number;
}

/** Kept between renders: the last text and its pieces, and what is known of block texts. */
export interface IncrementalCache {
  entries: Map<string, Entry>;
  nextTextId: number;
  passes: number;
  text: string | null;
  starts: number[];
  pieces: Entry[];
  /** Definition contexts, by their text. */
  contextIds: Map<string, number>;
  nextContextId: number;
  /** The labels defined in the text, and a number that changes with them. */
  labels: string;
  labelsVersion: number;
  /** Blocks with footnote numbers filled in, by block key and numbers. */
  filled: Map<string, FilledBlock>;
  /** The last footnote section, and what it was made from. */
  footer: Element | null;
  footerKey: string;
  /** Blocks rendered so far (not taken from the cache). */
  blockRenders: number;
  /** Renders added to entries that had one already, since unused ones were last dropped. */
  oldRenders: number;
}

export const createIncrementalCache = (): IncrementalCache => ({
  entries: new Map(),
  nextTextId: 0,
  passes: 0,
  text: null,
  starts: [],
  pieces: [],
  contextIds: new Map(),
  nextContextId: 0,
  labels: '',
  labelsVersion: 0,
  filled: new Map(),
  footer: null,
  footerKey: '',
  blockRenders: 0,
  oldRenders: 0,
});

const LIST_LIKE = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const FENCE = /^ {0,3}(`{3,}|~{3,}|\${2,})/;
const HTML_KEEPING_BLANKS = /^ {0,3}<(?:(?:script|pre|style|textarea)(?:[\s>]|$)|!|\?)/i;
const LINE_BREAK = /\r\n|\r|\n/;

/**
 * Cuts that hold without asking the parser: the next line cannot go on with the construct before
 * it, and the construct holds nothing that depends on what comes after it.
 */
function plainlyEnds(tail: { type: string }, tailText: string, following: string): boolean {
  if (!RISKY_TAILS.has(tail.type)) return true;
  // Indented code may keep lines of white space at its end.
  if (/[ \t]/.test(tailText.slice(tailText.replace(TRAILING_BLANK_LINES, '').length))) return false;
  // After a list, or after code left "current", a list marker depends on what came before.
  if (LIST_LIKE.test(following)) return false;
  if (tail.type === 'code' || tail.type === 'math') {
    const fence = FENCE.exec(tailText);
    if (!fence) return false;
    const lines = tailText.replace(TRAILING_BLANK_LINES, '').split(LINE_BREAK);
    const closer = new RegExp(`^ {0,3}${fence[1][0] === '$' ? '\\$' : fence[1][0]}{${fence[1].length},}[ \\t]*$`);
    return lines.length > 1 && closer.test(lines[lines.length - 1]);
  }
  if (tail.type === 'html') return !HTML_KEEPING_BLANKS.test(tailText);
  // Lists, quotes and notes: nothing in them can stay open over blank lines.
  return !/[`~$<]/.test(tailText);
}

/** One render's use of the cache: what it used is what the next render keeps. */
class Pass {
  contextIds = new Map<string, number>();
  number: number;
  /** Entries holding a parsed tree, to let go of at the end. */
  parsed: Entry[] = [];
  /** Entries used by this render. */
  touched = 0;

  constructor(private cache: IncrementalCache) {
    this.number = ++cache.passes;
  }

  touch(entry: Entry): Entry {
    if (entry.pass !== this.number) this.touched++;
    entry.pass = this.number;
    return entry;
  }

  entryOf(text: string): Entry {
    const found = this.cache.entries.get(text);
    if (found) return this.touch(found);
    this.touched++;
    // Every field from the start: objects of one shape keep them inline, which is smaller.
    const entry: Entry = {
      id: this.cache.nextTextId++,
      text: detached(text),
      facts: undefined,
      tree: undefined,
      head: undefined,
      cut: undefined,
      core: undefined,
      mentioned: undefined,
      bracket: undefined,
      renders: [],
      pass: this.number,
    };
    this.cache.entries.set(entry.text, entry);
    return entry;
  }

  /** The pieces of `text`: those of the last render where the text did not change. */
  pieces(text: string): Entry[] {
    const { cache } = this;
    const pieceOf = (starts: number[], i: number) => this.entryOf(text.slice(starts[i], starts[i + 1] ?? text.length));
    let pieces: Entry[];
    if (cache.text === null) {
      cache.starts = pieceStarts(text);
      pieces = cache.starts.map((_, i) => pieceOf(cache.starts, i));
    } else {
      const update = updatePieceStarts(cache.text, cache.starts, text);
      const { starts, keptBefore, resumedAt, resumedFrom } = update;
      pieces = cache.pieces.slice(0, keptBefore);
      const changedEnd = resumedAt < 0 ? starts.length : resumedAt;
      for (let i = keptBefore; i < changedEnd; i++) pieces.push(pieceOf(starts, i));
      if (resumedAt >= 0) pieces.push(...cache.pieces.slice(resumedFrom));
      for (const piece of pieces) this.touch(piece);
      cache.starts = starts;
    }
    cache.text = text;
    cache.pieces = pieces;
    return pieces;
  }

  factsOf(entry: Entry): BlockFacts {
    if (!entry.facts) {
      entry.tree = parse(entry.text);
      entry.facts = factsOf(entry.text, entry.tree);
      this.parsed.push(entry);
    }
    return entry.facts;
  }

  endsBefore(entry: Entry, next: Entry): boolean {
    const tail = this.factsOf(entry).tail;
    if (!tail) return true;
    const following = (next.head ??= firstLines(next.text, 2));
    if (entry.cut?.following === following) return entry.cut.ok;
    const tailText = entry.text.slice(tail.start);
    const ok = plainlyEnds(tail, tailText, following) || endsBefore(tailText, following);
    entry.cut = { following, ok };
    return ok;
  }

  /**
   * The entry a block is rendered from: its text without the blank lines at its end, unless its
   * last construct keeps them (a fence left open in a list item, code at the end of the text).
   */
  coreOf(entry: Entry): Entry {
    if (!entry.core) {
      const text = entry.text;
      const core = text.replace(TRAILING_BLANK_LINES, '');
      let same = core.length === text.length;
      if (!same) {
        const tail = this.factsOf(entry).tail;
        const tailText = text.slice(tail?.start ?? 0);
        same = !tail || !RISKY_TAILS.has(tail.type) || plainlyEnds(tail, tailText, '');
        same ||= shape(parse(tailText).children) === shape(parse(tailText.replace(TRAILING_BLANK_LINES, '')).children);
      }
      entry.core = same && core.length !== text.length ? this.entryOf(core) : entry;
    }
    const core = this.touch(entry.core);
    // The tree parsed for the facts serves the core too, when no node reaches into the blank
    // lines at the end: those are all that the two texts differ in.
    if (core !== entry && entry.tree && !core.tree && entry.tree.children.every((n) => (n.position?.end.offset ?? Infinity) <= core.text.length)) {
      core.tree = entry.tree;
      entry.tree = undefined;
      this.parsed.push(core);
    }
    return core;
  }

  /** The labels among `footnotes` and `links` that the entry's text mentions. */
  mentionedBy(entry: Entry, footnotes: Iterable<string>, links: Iterable<string>): { footnotes: string[]; links: string[] } {
    const version = this.cache.labelsVersion;
    if (entry.mentioned?.version !== version) {
      const folded = fold(entry.text);
      entry.mentioned = {
        version,
        footnotes: orNone([...footnotes].filter((id) => mentions(folded, id))),
        links: orNone([...links].filter((id) => mentions(folded, id))),
      };
    }
    return entry.mentioned;
  }

  contextId(context: string): number {
    let id = this.contextIds.get(context) ?? this.cache.contextIds.get(context);
    if (id === undefined) id = this.cache.nextContextId++;
    this.contextIds.set(context, id);
    return id;
  }

  render(entry: Entry, input: Omit<RenderInput, 'text'>): Rendered | null {
    const context = input.context ? this.contextId(input.context) + 1 : 0;
    const where = +input.first | (+input.gap << 1) | (+input.settled << 2) | (context << 3);
    let block = entry.renders.find((r) => r.where === where);
    if (!block) {
      const made = renderBlock({ ...input, text: entry.text }, entry.tree);
      entry.tree = undefined;
      if (!made) return null;
      this.cache.blockRenders++;
      block = made;
      block.where = where;
      // The entry's other renders may have gone out of use.
      if (entry.renders.length > 0) this.cache.oldRenders++;
      entry.renders.push(block);
    }
    block.pass = this.number;
    return { entry, where, block };
  }

  /**
   * Forgets what this render did not use, once that is more than a few entries and renders
   * (going through every entry costs about as much as an edit of a small block).
   */
  keep(): void {
    for (const entry of this.parsed) entry.tree = undefined;
    this.cache.contextIds = this.contextIds;
    if (this.cache.entries.size - this.touched + this.cache.oldRenders < 64 + this.touched / 16) return;
    this.cache.oldRenders = 0;
    for (const [text, entry] of this.cache.entries) {
      if (entry.pass !== this.number) {
        this.cache.entries.delete(text);
        continue;
      }
      if (entry.renders.length > 1 || entry.renders[0]?.pass !== this.number) {
        entry.renders = entry.renders.filter((r) => r.pass === this.number);
      }
    }
  }
}

interface Rendered {
  entry: Entry;
  where: number;
  block: RenderedBlock;
}

// The first lines of a piece: enough for the cut check to see what the piece starts.
function firstLines(text: string, count: number): string {
  let at = 0;
  for (let n = 0; n < count && at < text.length; n++) {
    while (at < text.length && text[at] !== '\n' && text[at] !== '\r') at++;
    if (n < count - 1) at += text[at] === '\r' && text[at + 1] === '\n' ? 2 : 1;
  }
  return text.slice(0, Math.min(at, text.length));
}

/**
 * Joins pieces from `i` on until `ok(next)` accepts the cut before piece `next` (the end always
 * does), trying ever larger steps so that a long uncertain region costs a few checks, not one
 * per piece. Returns the index after the last piece joined.
 */
function joinUntil(count: number, i: number, ok: (next: number) => boolean): number {
  let j = i + 1;
  let step = 1;
  while (!ok(j)) {
    j = Math.min(count, j + step);
    step *= 2;
  }
  return j;
}

/** A block with its footnote references numbered: a copy of the block's tree, filled in. */
interface FilledBlock extends ResultBlock {
  source: RenderedBlock;
  fill: (link: Element) => void;
}

/** The block's tree, made again if it was let go of. */
export function blockTree(block: ResultBlock): Root {
  if (block.tree) return block.tree;
  const made = block as Partial<RenderedBlock & FilledBlock>;
  if (made.saved) {
    block.tree = JSON.parse(made.saved) as Root;
  } else if (made.text !== undefined) {
    // Rendered as it was the first time (see Pass.render for what `where` holds).
    const { text, context, where } = made as RenderedBlock;
    block.tree = renderBlock({ text, context, first: (where & 1) !== 0, gap: (where & 2) !== 0, settled: (where & 4) !== 0 }, undefined)!.tree;
  } else {
    block.tree = cloneWithFills(blockTree(made.source!), made.fill!);
  }
  return block.tree!;
}

// JSON text with every character beyond Latin-1 escaped, copied so that the engine keeps it at
// a byte a character (the escaped text is still stored two bytes a character).
const compactJson = (value: unknown) =>
  detached(JSON.stringify(value).replace(/[\u0100-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`));

/**
 * Lets go of the block's tree; blockTree makes it again. A block with footnote references keeps
 * its tree as compact text instead: numbered copies are made from it whenever the numbers
 * change, for every such block at once, which rendering them again would make slow.
 */
export function releaseTree(block: ResultBlock): void {
  const made = block as Partial<RenderedBlock & FilledBlock>;
  if (made.source) {
    block.tree = null;
    block = made.source;
  }
  // A document rendered whole (rarely) is a new block every time: it keeps its tree.
  if (!block.tree || (block as Partial<RenderedBlock>).text === undefined) return;
  const rendered = block as RenderedBlock;
  if (rendered.refs.length > 0) rendered.saved ??= compactJson(block.tree);
  block.tree = null;
}

function cloneWithFills(tree: Root, fill: (link: Element) => void): Root {
  const copy = structuredClone(tree);
  visit(copy, 'element', (el: Element) => {
    if (el.properties[SEQ] !== undefined) fill(el);
  });
  return copy;
}

function backLinks(id: string, referenceIndex: number, count: number): ElementContent[] {
  const out: ElementContent[] = [];
  for (let re = 1; re <= count; re++) {
    if (out.length > 0) out.push({ type: 'text', value: ' ' });
    const content: ElementContent[] = [{ type: 'text', value: '↩' }];
    if (re > 1) content.push({ type: 'element', tagName: 'sup', properties: {}, children: [{ type: 'text', value: String(re) }] });
    out.push({
      type: 'element',
      tagName: 'a',
      properties: {
        href: `#${PREFIX}fnref-${safeIdOf(id)}${re > 1 ? `-${re}` : ''}`,
        dataFootnoteBackref: '',
        ariaLabel: `Back to reference ${referenceIndex + 1}${re > 1 ? `-${re}` : ''}`,
        className: ['data-footnote-backref'],
      },
      children: content,
    });
  }
  return out;
}

function replaceBackrefs(children: ElementContent[], links: ElementContent[]): ElementContent[] {
  return children.flatMap((child) => {
    if (child.type !== 'element') return [child];
    if (child.tagName === BACKREFS) {
      if (child.properties.dataBlockLevel === undefined) return links;
      return links.flatMap((link, i): ElementContent[] => (i ? [{ type: 'text', value: '\n' }, link] : [link]));
    }
    return [{ ...child, children: replaceBackrefs(child.children, links) }];
  });
}

const wrapLoose = (nodes: ElementContent[]): ElementContent[] => {
  const out: ElementContent[] = [{ type: 'text', value: '\n' }];
  nodes.forEach((n, i) => {
    if (i) out.push({ type: 'text', value: '\n' });
    out.push(n);
  });
  if (nodes.length > 0) out.push({ type: 'text', value: '\n' });
  return out;
};

function whole(text: string, cache: IncrementalCache): IncrementalResult {
  cache.blockRenders++;
  // The text is within the parser's bounds already (renderProtocol).
  const tree = hastOf(text);
  stripPositions(tree);
  return { blocks: [{ tree }], footer: null };
}

/**
 * Told where in the text the renderer is about to work, as offsets `from` (inclusive) to `to`;
 * the range holds whole pieces and stays the place of the work until the next call.
 */
export type WorkWatch = (from: number, to: number) => void;

// A piece that starts a footnote note, and one indented to go on with the note before it.
const NOTE_START = /^ {0,3}\[\^[^\]\r\n]+\]:/;
const INDENTED = /^(?: {4}|\t)/;

/**
 * Tells `watch` of pieces `i` to `j`, widened to whole runs of footnote notes: much of a note's
 * cost is across the notes (the labels each mentions, the definitions written beside it, the
 * section), so that a long run of notes is slow as a whole though each note in it is quick.
 * Told as one part, the run is what is left out when the render takes too long.
 */
function notesWatch(
  pieces: Entry[],
  startOf: (piece: number) => number,
  watch: WorkWatch,
): { pieces: (i: number, j: number) => void; notes: () => void } {
  // The first piece of the run each piece stands in, and the piece after that run.
  const runFirst = new Int32Array(pieces.length);
  const runEnd = new Int32Array(pieces.length);
  let longest: [number, number] | null = null;
  // A part is told once while the work stays on it: a long run is a long text to send each time.
  let told = -1;
  let toldTo = -1;
  const tell = (from: number, to: number) => {
    if (from === told && to === toldTo) return;
    told = from;
    toldTo = to;
    watch(startOf(from), startOf(to));
  };
  for (let i = 0; i < pieces.length; ) {
    let j = i + 1;
    if (NOTE_START.test(pieces[i].text)) {
      while (j < pieces.length && (NOTE_START.test(pieces[j].text) || INDENTED.test(pieces[j].text))) j++;
      if (!longest || j - i > longest[1] - longest[0]) longest = [i, j];
    }
    for (let k = i; k < j; k++) {
      runFirst[k] = i;
      runEnd[k] = j;
    }
    i = j;
  }
  return {
    pieces: (i, j) => {
      const from = i < pieces.length ? runFirst[i] : i;
      const to = j > 0 && j <= pieces.length ? Math.max(j, runEnd[j - 1]) : j;
      tell(from, to);
    },
    // The numbers and the section are made from all notes: told as the longest run of them.
    notes: () => {
      if (longest) tell(longest[0], longest[1]);
    },
  };
}

/**
 * Renders `text` block by block, reusing `cache`; the blocks and footer join to the full render.
 * `watch`, when given, is told of each range of the text before the work on it.
 */
export function renderIncremental(text: string, cache: IncrementalCache, watch?: WorkWatch): IncrementalResult {
  const pass = new Pass(cache);
  const pieces = pass.pieces(text);
  const joined = (parts: Entry[], i: number, j: number) =>
    j === i + 1 ? parts[i] : pass.entryOf(parts.slice(i, j).map((e) => e.text).join(''));
  const starts = cache.starts;
  const startOf = (piece: number) => (piece < starts.length ? starts[piece] : text.length);
  const watchPieces = watch && notesWatch(pieces, startOf, watch);

  // Blocks whose cuts hold for Markdown, and the piece each starts at.
  const marked: Entry[] = [];
  const markedAt: number[] = [];
  for (let i = 0; i < pieces.length; ) {
    let entry = pieces[i];
    const j = joinUntil(pieces.length, i, (next) => {
      entry = joined(pieces, i, next);
      watchPieces?.pieces(i, next);
      return next === pieces.length || pass.endsBefore(entry, pieces[next]);
    });
    marked.push(entry);
    markedAt.push(i);
    i = j;
  }
  markedAt.push(pieces.length);
  const markedRange = (i: number, j: number) => watchPieces?.pieces(markedAt[i], markedAt[j]);

  // Definitions: the first of each label counts.
  const links = new Map<string, { source: string; block: number }>();
  const footnotes = new Map<string, number>();
  marked.forEach((entry, index) => {
    markedRange(index, index + 1);
    const facts = pass.factsOf(entry);
    for (const link of facts.links) if (!links.has(link.identifier)) links.set(link.identifier, { source: linkDefinitionSource(link), block: index });
    for (const id of facts.footnotes) if (!footnotes.has(id)) footnotes.set(id, index);
  });
  const labels = `${[...footnotes.keys()].join('\n')}\n\n${[...links.keys()].join('\n')}`;
  if (labels !== cache.labels) {
    cache.labels = labels;
    cache.labelsVersion++;
  }
  const contextOf = (entry: Entry, from: number, to: number): string => {
    if (links.size === 0 && footnotes.size === 0) return '';
    if (!(entry.bracket ??= entry.text.includes('['))) return '';
    const mentioned = pass.mentionedBy(entry, footnotes.keys(), links.keys());
    const lines: string[] = [];
    for (const id of mentioned.footnotes) {
      const where = footnotes.get(id)!;
      if (where < from || where >= to) lines.push(`[^${id}]: x`);
    }
    for (const id of mentioned.links) {
      const def = links.get(id)!;
      if (def.block < from || def.block >= to) lines.push(def.source);
    }
    // Each on its own, so that none is read as the continuation of another.
    return lines.join('\n\n');
  };

  // Rendered blocks, joined where raw HTML stays open across a cut.
  const rendered: Rendered[] = [];
  let settled = false;
  for (let i = 0; i < marked.length; ) {
    let result: Rendered | null = null;
    const first = i === 0;
    const gap = i > 0 && pass.factsOf(marked[i - 1]).gapAfter;
    const j = joinUntil(marked.length, i, (next) => {
      const entry = joined(marked, i, next);
      markedRange(i, next);
      result = pass.render(pass.coreOf(entry), { context: contextOf(entry, i, next), first, gap, settled });
      return next === marked.length || result === null || !result.block.leaks;
    });
    if (!result) {
      pass.keep();
      watch?.(0, text.length);
      return whole(text, cache);
    }
    const found: Rendered = result;
    rendered.push(found);
    settled ||= found.block.settles;
    i = j;
  }
  pass.keep();
  watchPieces?.notes();

  // Footnote numbers, in the order a full render gives them: the text first, then the section.
  const order: string[] = [];
  const counts = new Map<string, number>();
  const reference = (id: string): [number, number] => {
    let reuse = counts.get(id);
    let number: number;
    if (reuse === undefined) {
      reuse = 0;
      order.push(id);
      number = order.length;
    } else {
      number = order.indexOf(id) + 1;
    }
    counts.set(id, ++reuse);
    return [number, reuse];
  };
  const numbered = (refs: FootnoteRef[]) => new Map(refs.map((r) => [r.seq, reference(r.id)]));
  const fillAll = (numbers: Map<number, [number, number]>, refs: FootnoteRef[]) => {
    const ids = new Map(refs.map((r) => [r.seq, r.id]));
    return (link: Element) => {
      const seq = Number(link.properties[SEQ]);
      const [number, reuse] = numbers.get(seq)!;
      delete link.properties[SEQ];
      link.properties.id = `${PREFIX}fnref-${safeIdOf(ids.get(seq)!)}${reuse > 1 ? `-${reuse}` : ''}`;
      link.children = [{ type: 'text', value: String(number) }];
    };
  };

  const usedFilled = new Map<string, FilledBlock>();
  const out: ResultBlock[] = [];
  for (const { entry, where, block } of rendered) {
    if (!block.hasOutput) continue;
    if (block.refs.length === 0) {
      out.push(block);
      continue;
    }
    const numbers = numbered(block.refs);
    const signature = block.refs.map((r) => numbers.get(r.seq)!.join('.')).join(',');
    const filledKey = `${where}:${entry.id}:${signature}`;
    let filled = usedFilled.get(filledKey) ?? cache.filled.get(filledKey);
    if (!filled) {
      const fill = fillAll(numbers, block.refs);
      filled = { tree: cloneWithFills(blockTree(block), fill), source: block, fill };
    }
    usedFilled.set(filledKey, filled);
    out.push(filled);
  }
  cache.filled = usedFilled;

  const byId = new Map<string, FootnoteDef>();
  for (const { block } of rendered) for (const d of block.definitions) if (!byId.has(d.id)) byId.set(d.id, d);
  // Numbers of the references inside notes: the order grows while the notes are numbered.
  const noteNumbers: Array<Map<number, [number, number]> | undefined> = [];
  for (let i = 0; i < order.length; i++) {
    const def = byId.get(order[i]);
    if (def) noteNumbers[i] = numbered(def.refs);
  }
  const listed = order.filter((id) => byId.has(id));
  // Raw HTML left open at the end takes the footnote section inside it, and a note's raw HTML
  // left open takes its back links: render as a whole.
  if ((listed.length > 0 && rendered[rendered.length - 1]?.block.leaks) || listed.some((id) => byId.get(id)!.leaks)) {
    watch?.(0, text.length);
    return whole(text, cache);
  }
  if (listed.length === 0) return { blocks: out, footer: null };

  // The section is the same object as last time while its notes, order and counts are.
  const footerKey = order
    .map((id, i) => {
      const def = byId.get(id);
      if (!def) return '';
      const numbers = [...noteNumbers[i]!.values()].map((n) => n.join('.')).join(',');
      return `${id}\u0001${counts.get(id)}\u0001${noteNumber(def)}\u0001${numbers}`;
    })
    .join('\u0002');
  if (footerKey !== cache.footerKey || !cache.footer) {
    const items: Element[] = [];
    order.forEach((id, i) => {
      const def = byId.get(id);
      if (!def) return;
      const holder = cloneWithFills({ type: 'root', children: def.children }, fillAll(noteNumbers[i]!, def.refs));
      items.push({
        type: 'element',
        tagName: 'li',
        properties: { id: `${PREFIX}fn-${safeIdOf(id)}` },
        children: replaceBackrefs(holder.children as ElementContent[], backLinks(id, i, counts.get(id) ?? 0)),
      });
    });
    cache.footerKey = footerKey;
    cache.footer = {
      type: 'element',
      tagName: 'section',
      properties: { dataFootnotes: '', className: ['footnotes'] },
      children: [
        { type: 'element', tagName: 'h2', properties: { className: ['sr-only'], id: 'footnote-label' }, children: [{ type: 'text', value: 'Footnotes' }] },
        { type: 'text', value: '\n' },
        { type: 'element', tagName: 'ol', properties: {}, children: wrapLoose(items) },
        { type: 'text', value: '\n' },
      ],
    };
  }
  return { blocks: out, footer: cache.footer };
}

const noteNumbers = new WeakMap<FootnoteDef, number>();
let nextNoteNumber = 0;
function noteNumber(def: FootnoteDef): number {
  let n = noteNumbers.get(def);
  if (n === undefined) noteNumbers.set(def, (n = nextNoteNumber++));
  return n;
}


/** The whole document as one tree, as markdownToHast gives it. */
export function joinIncremental(result: IncrementalResult): Root {
  const children: RootContent[] = [];
  result.blocks.forEach((block, i) => {
    if (i > 0) children.push({ type: 'text', value: '\n' });
    children.push(...blockTree(block).children);
  });
  if (result.footer) children.push({ type: 'text', value: '\n' }, result.footer);
  return { type: 'root', children };
}
