// Incremental preview: the text is cut into blocks (blocks.ts), each block is rendered on its
// own and kept by its text, and what reaches across blocks is put back so that the result equals
// markdownToHast of the whole text:
// - link reference and footnote definitions of the whole text are written before each block
//   that may refer to them, so the block parses as it would in place;
// - footnote references are numbered, and the footnote section built, over the whole text;
// - the first list of a block after another block is marked as a list break.
import type { Element, ElementContent, Root, RootContent } from 'hast';
import type { Definition, FootnoteDefinition, FootnoteReference, Root as MdastRoot } from 'mdast';
import type { State } from 'mdast-util-to-hast';
import { normalizeUri } from 'micromark-util-sanitize-uri';
import remarkRehype from 'remark-rehype';
import { visit } from 'unist-util-visit';
import { VFile } from 'vfile';
import { splitBlocks } from './blocks';
import { htmlSteps, markdownSteps, markdownToHast, toHtmlTreeOptions } from './pipeline';
import { applyListBreaks } from './remarkListBreak';

const PREFIX = 'user-content-';
const SEQ = 'dataFootnoteSeq';
const BACKREFS = 'x-footnote-backrefs';

interface FootnoteRef {
  seq: number;
  id: string;
}

interface FootnoteDef {
  id: string;
  refs: FootnoteRef[];
  /** The list item's children, rendered, with a BACKREFS element where the back links go. */
  children: ElementContent[];
}

/** One block rendered on its own. */
interface RenderedBlock {
  tree: Root;
  refs: FootnoteRef[];
  definitions: FootnoteDef[];
}

/** What a block defines for the others. */
interface BlockDefinitions {
  links: string[];
  footnotes: string[];
}

interface Sink {
  current: FootnoteRef[];
  seq: number;
  refs: FootnoteRef[];
  definitions: FootnoteDef[];
  contentStart: number;
}

const sinkOf = (state: State) => (state.options as { file: VFile }).file.data.footnoteSink as Sink;
const upper = (identifier: string) => String(identifier).toUpperCase();
const safeIdOf = (id: string) => normalizeUri(id.toLowerCase());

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
// shaped as the section shapes it, with a stand-in for the back links.
function collectFootnoteDefinition(state: State, node: FootnoteDefinition): undefined {
  const sink = sinkOf(state);
  if ((node.position?.start.offset ?? 0) < sink.contentStart) return undefined;
  const outer = sink.current;
  const refs: FootnoteRef[] = [];
  sink.current = refs;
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
  sink.definitions.push({ id: upper(node.identifier), refs, children: state.wrap(content, true) });
  return undefined;
}

const blockSteps = markdownSteps()
  .use(() => (tree: MdastRoot, file: VFile) => {
    const sink = file.data.footnoteSink as Sink;
    applyListBreaks(tree, { startOffset: sink.contentStart, precededByGap: file.data.precededByGap === true });
  })
  .use(remarkRehype, {
    ...toHtmlTreeOptions,
    handlers: { footnoteReference: pendingFootnoteReference, footnoteDefinition: collectFootnoteDefinition },
  })
  .freeze();

declare module 'vfile' {
  interface DataMap {
    footnoteSink: Sink;
    precededByGap: boolean;
  }
}

function renderBlock(text: string, context: string, precededByGap: boolean): RenderedBlock {
  const source = context ? `${context}\n\n${text}` : text;
  const file = new VFile(source);
  const sink: Sink = {
    current: [],
    seq: 0,
    refs: [],
    definitions: [],
    contentStart: context ? context.length + 2 : 0,
  };
  sink.current = sink.refs;
  file.data.footnoteSink = sink;
  file.data.precededByGap = precededByGap;
  const hast = blockSteps.runSync(blockSteps.parse(file), file) as Root;
  const tree = htmlSteps.runSync(hast, file) as Root;
  if (sink.definitions.length > 0) {
    // Definitions get the HTML steps in the place where they end up: the footnote list.
    const items: Element[] = sink.definitions.map((d) => ({
      type: 'element',
      tagName: 'li',
      properties: { id: `${PREFIX}fn-${safeIdOf(d.id)}` },
      children: d.children,
    }));
    const list: Root = {
      type: 'root',
      children: [{ type: 'element', tagName: 'ol', properties: {}, children: items }],
    };
    const done = htmlSteps.runSync(list, file) as Root;
    const finished = (done.children[0] as Element).children.filter((c): c is Element => c.type === 'element');
    sink.definitions.forEach((d, i) => (d.children = finished[i].children));
  }
  return { tree, refs: sink.refs, definitions: sink.definitions };
}

// Definitions written so that they parse to the same identifier, address and title.
const escapeIn = (value: string, chars: RegExp) => value.replace(chars, (c) => `\\${c}`);

function definitionSource(node: Definition): string {
  const url = `<${escapeIn(node.url, /[\\<>&]/g)}>`;
  const title = node.title == null ? '' : ` "${escapeIn(node.title, /[\\"&]/g)}"`;
  return `[${node.label ?? node.identifier}]: ${url}${title}`;
}

function scanDefinitions(text: string): BlockDefinitions {
  const found: BlockDefinitions = { links: [], footnotes: [] };
  if (!text.includes(']:')) return found;
  visit(markdownSteps.parse(text), (node) => {
    if (node.type === 'definition') found.links.push(definitionSource(node));
    if (node.type === 'footnoteDefinition') found.footnotes.push(`[^${node.label ?? node.identifier}]: x`);
  });
  return found;
}

/** One block of the rendered document: `key` names its content, equal keys mean equal trees. */
export interface OutputBlock {
  key: string;
  tree: Root;
}

export interface IncrementalResult {
  blocks: OutputBlock[];
  /** The footnote section, when the text has referenced footnotes. */
  footer: Element | null;
}

/** Kept between renders: rendered blocks and definitions, by text. */
export interface IncrementalCache {
  /** A number for each block text, so that keys stay short. */
  textIds: Map<string, number>;
  nextTextId: number;
  rendered: Map<string, RenderedBlock>;
  /** Blocks with footnote numbers filled in, by block key and numbers. */
  filled: Map<string, Root>;
  definitions: Map<number, BlockDefinitions>;
  /** Blocks rendered so far (not taken from the cache). */
  blockRenders: number;
  /** The definitions written before blocks, and a number that changes with them. */
  context: string;
  contextId: number;
}

export const createIncrementalCache = (): IncrementalCache => ({
  textIds: new Map(),
  nextTextId: 0,
  rendered: new Map(),
  filled: new Map(),
  definitions: new Map(),
  blockRenders: 0,
  context: '',
  contextId: 0,
});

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

/** Renders `text` block by block, reusing `cache`; the blocks and footer join to the full render. */
export function renderIncremental(text: string, cache: IncrementalCache): IncrementalResult {
  const blocks = splitBlocks(text);
  const textIds = new Map<string, number>();
  const ids = blocks.map((b) => {
    let id = textIds.get(b.text) ?? cache.textIds.get(b.text);
    if (id === undefined) id = cache.nextTextId++;
    textIds.set(b.text, id);
    return id;
  });
  cache.textIds = textIds;
  const usedDefinitions = new Map<number, BlockDefinitions>();
  const definitions = blocks.map((b, i) => {
    let found = usedDefinitions.get(ids[i]) ?? cache.definitions.get(ids[i]);
    if (!found) found = scanDefinitions(b.text);
    usedDefinitions.set(ids[i], found);
    return found;
  });
  cache.definitions = usedDefinitions;
  const context = [...definitions.flatMap((d) => d.links), ...definitions.flatMap((d) => d.footnotes)].join('\n');
  if (context !== cache.context) {
    cache.context = context;
    cache.contextId++;
  }

  const usedRendered = new Map<string, RenderedBlock>();
  const rendered = blocks.map((block, index) => {
    const blockContext = block.text.includes('[') ? context : '';
    const key = `${index > 0 ? 1 : 0}:${blockContext ? cache.contextId : ''}:${ids[index]}`;
    let result = usedRendered.get(key) ?? cache.rendered.get(key);
    if (!result) {
      result = renderBlock(block.text, blockContext, index > 0);
      cache.blockRenders++;
    }
    usedRendered.set(key, result);
    return { key, result };
  });
  cache.rendered = usedRendered;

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
  const fill = (numbers: Map<number, [number, number]>, id: string) => (link: Element) => {
    const [number, reuse] = numbers.get(Number(link.properties[SEQ]))!;
    delete link.properties[SEQ];
    link.properties.id = `${PREFIX}fnref-${safeIdOf(id)}${reuse > 1 ? `-${reuse}` : ''}`;
    link.children = [{ type: 'text', value: String(number) }];
  };
  const fillAll = (numbers: Map<number, [number, number]>, refs: FootnoteRef[]) => {
    const ids = new Map(refs.map((r) => [r.seq, r.id]));
    return (link: Element) => fill(numbers, ids.get(Number(link.properties[SEQ]))!)(link);
  };

  const usedFilled = new Map<string, Root>();
  const out: OutputBlock[] = rendered.map(({ key, result }) => {
    if (result.refs.length === 0) return { key, tree: result.tree };
    const numbers = numbered(result.refs);
    const signature = result.refs.map((r) => numbers.get(r.seq)!.join('.')).join(',');
    const filledKey = `${key}:${signature}`;
    let tree = usedFilled.get(filledKey) ?? cache.filled.get(filledKey);
    if (!tree) tree = cloneWithFills(result.tree, fillAll(numbers, result.refs));
    usedFilled.set(filledKey, tree);
    return { key: filledKey, tree };
  });
  cache.filled = usedFilled;

  const byId = new Map<string, FootnoteDef>();
  for (const { result } of rendered) for (const d of result.definitions) if (!byId.has(d.id)) byId.set(d.id, d);
  const contents: ElementContent[][] = [];
  for (let i = 0; i < order.length; i++) {
    const def = byId.get(order[i]);
    if (!def) continue;
    const numbers = numbered(def.refs);
    const holder = cloneWithFills({ type: 'root', children: def.children }, fillAll(numbers, def.refs));
    contents[i] = holder.children as ElementContent[];
  }
  const items: Element[] = [];
  order.forEach((id, i) => {
    if (!byId.has(id)) return;
    items.push({
      type: 'element',
      tagName: 'li',
      properties: { id: `${PREFIX}fn-${safeIdOf(id)}` },
      children: replaceBackrefs(contents[i], backLinks(id, i, counts.get(id) ?? 0)),
    });
  });
  if (items.length > 0 && blocks[blocks.length - 1].openHtml) {
    // Raw HTML left open at the end takes the footnote section inside it: render as a whole.
    return { blocks: [{ key: `whole:${cache.nextTextId++}`, tree: markdownToHast(text) }], footer: null };
  }
  const footer: Element | null =
    items.length === 0
      ? null
      : {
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
  return { blocks: out, footer };
}

/** The whole document as one tree, as markdownToHast gives it. */
export function joinIncremental(result: IncrementalResult): Root {
  const children: RootContent[] = [];
  for (const block of result.blocks) {
    if (block.tree.children.length === 0) continue;
    if (children.length > 0) children.push({ type: 'text', value: '\n' });
    children.push(...block.tree.children);
  }
  if (result.footer) children.push({ type: 'text', value: '\n' }, result.footer);
  return { type: 'root', children };
}
