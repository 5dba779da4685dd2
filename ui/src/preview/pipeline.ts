// The preview pipeline: Markdown text in, a finished HTML syntax tree out.
// A pure function of its input (no state kept between calls), so it can run on any thread
// and on any part of a document.
import type { Element, ElementContent, Nodes, Root } from 'hast';
import { urlAttributes } from 'html-url-attributes';
import type { Root as MdastRoot } from 'mdast';
import { defaultUrlTransform } from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified, type Plugin, type Processor } from 'unified';
import { visit } from 'unist-util-visit';
import type { VFile } from 'vfile';
import { boundMarkdown } from '../markdown/bounds';
import { decodeCharacterReferences } from './entities';
import { textOf } from './hastText';
import { remarkListBreak } from './remarkListBreak';
import { rehypeSanitizeRaw } from './sanitize';
import { parseWithPlainRows, putBackPlainRows } from './tableRows';

/**
 * Images given as data or object addresses and telephone links stay; everything else follows
 * the renderer's default rule (relative, http, https, irc, ircs, mailto, xmpp).
 */
export function previewUrlTransform(url: string): string {
  if (url.startsWith('data:image/') || url.startsWith('blob:') || /^tel:/i.test(url)) return url;
  return defaultUrlTransform(url);
}

const BOX_DRAWING = /[\u2500-\u257F]/;

function classList(node: Element): string[] {
  const value: unknown = node.properties.className;
  if (Array.isArray(value)) return value.map(String);
  if (typeof value === 'string') return value.split(/\s+/).filter(Boolean);
  return [];
}

// A paragraph of box-drawing art is shown exactly as typed: its slice of the source, with
// character references decoded and nothing else changed.
function asciiArt(node: Element, source: string): Element {
  const start = node.position?.start.offset ?? 0;
  const end = node.position?.end.offset ?? source.length;
  return {
    type: 'element',
    tagName: 'pre',
    properties: { className: ['ascii-art'] },
    children: [{ type: 'text', value: decodeCharacterReferences(source.slice(start, end)) }],
    position: node.position,
  };
}

function overrideElement(node: Element, parent: Element | Root, source: string): Element {
  switch (node.tagName) {
    case 'pre':
      node.properties = { className: ['code-block-container'] };
      return node;
    case 'code': {
      const inBlock = parent.type === 'element' && parent.tagName === 'pre';
      node.properties.className = [inBlock ? 'code-block' : 'inline-code', ...classList(node)];
      return node;
    }
    case 'li': {
      // Only the class and the id (footnotes link to it) stay.
      const { className, id } = node.properties;
      node.properties = {};
      if (className !== undefined) node.properties.className = className;
      if (id !== undefined) node.properties.id = id;
      return node;
    }
    case 'p':
      return BOX_DRAWING.test(textOf(node)) ? asciiArt(node, source) : node;
    default:
      return node;
  }
}

function applyUrlRule(node: Element): void {
  for (const key of Object.keys(urlAttributes)) {
    if (!Object.hasOwn(node.properties, key)) continue;
    const tags = urlAttributes[key];
    if (tags === null || tags.includes(node.tagName)) {
      node.properties[key] = previewUrlTransform(String(node.properties[key] ?? ''));
    }
  }
}

// Children first, so a paragraph's text is gathered from its already overridden children.
function finish(parent: Element | Root, source: string): void {
  parent.children = parent.children.map((child): ElementContent => {
    if (child.type === 'raw') return { type: 'text', value: child.value };
    if (child.type !== 'element') return child as ElementContent;
    finish(child, source);
    const out = overrideElement(child, parent, source);
    applyUrlRule(out);
    return out;
  }) as typeof parent.children;
}

const rehypePreviewElements: Plugin<[], Root> = () => (tree, file) => {
  finish(tree, String(file.value));
};

// ---------------------------------------------------------------------------------------------
// Emoji short codes and math (KaTeX) are the largest parts of the pipeline. In the rendering
// worker they load when a text may use them (loadPartsFor), so that a document without them
// never waits for them; elsewhere they load with this module.

type Transform = (tree: never, file: VFile) => void;

let emojiStep: Transform | null = null;
let mathStep: Transform | null = null;
let loadingEmoji: Promise<void> | null = null;
let loadingMath: Promise<void> | null = null;

// What the emoji step replaces in text nodes.
const EMOJI_CODE = /:\+1:|:-1:|:[\w-]+:/;

// The same as it may stand in the source: text nodes are runs of the text with backslash
// escapes taken away and character references decoded, and a reference to a colon or to a
// character of a name is made of "&", "#", "x", letters, digits and ";".
const COLON_SOURCE = '(?::|&colon;|&#0*58;|&#x0*3a;)';
const EMOJI_CODE_SOURCE = new RegExp(`${COLON_SOURCE}[\\w+&#;\\\\-]+${COLON_SOURCE}`, 'i');

/** Whether the emoji step may change something in `text`. */
const mayUseEmoji = (text: string) => (text.includes(':') || text.includes('&')) && EMOJI_CODE_SOURCE.test(text);

/**
 * Whether math may be rendered for `text`: math syntax needs a "$"; the classes that the math
 * step renders ("language-math", "math-inline", "math-display", from a fence's language or raw
 * HTML) need "math", or numeric character references spelling it.
 */
const mayUseMath = (text: string) => text.includes('$') || text.includes('math') || text.includes('&#');

const loadEmoji = () =>
  (loadingEmoji ??= import('remark-emoji').then((module) => {
    emojiStep = (module.default as unknown as () => Transform)();
  }));

const loadMath = () =>
  (loadingMath ??= import('rehype-katex').then((module) => {
    mathStep = (module.default as unknown as () => Transform)();
  }));

// The last text found to need nothing more (the worker asks twice for most texts).
let needsNothing: string | null = null;

/** Loads the parts of the pipeline that `text` may need; null when they are all there. */
export function loadPartsFor(text: string): Promise<void> | null {
  if (text === needsNothing) return null;
  const loading: Array<Promise<void>> = [];
  if (!emojiStep && mayUseEmoji(text)) loading.push(loadEmoji());
  if (!mathStep && mayUseMath(text)) loading.push(loadMath());
  if (loading.length === 0) needsNothing = text;
  return loading.length > 0 ? Promise.all(loading).then(() => undefined) : null;
}

// A text given to the pipeline before the part it needs was loaded is a fault of the caller:
// it fails rather than render differently. The tree is searched only when its source (the
// file's value, when given) may need the part.
const notLoaded = (part: string) => new Error(`The preview's ${part} step is not loaded`);
const mayUse = (file: VFile, test: (text: string) => boolean) => file.value === undefined || test(String(file.value));

const remarkEmojiWhenLoaded: Plugin<[], MdastRoot> = () => (tree, file) => {
  if (emojiStep) return emojiStep(tree as never, file);
  if (!mayUse(file, mayUseEmoji)) return;
  visit(tree, 'text', (node) => {
    if (EMOJI_CODE.test(node.value)) throw notLoaded('emoji');
  });
};

const MATH_CLASSES = ['language-math', 'math-inline', 'math-display'];

const rehypeKatexWhenLoaded: Plugin<[], Root> = () => (tree, file) => {
  if (mathStep) return mathStep(tree as never, file);
  if (!mayUse(file, mayUseMath)) return;
  visit(tree, 'element', (node) => {
    if (classList(node).some((name) => MATH_CLASSES.includes(name))) throw notLoaded('math');
  });
};

if (typeof WorkerGlobalScope === 'undefined') await Promise.all([loadEmoji(), loadMath()]);

/** Plain rows of long tables are made without the parser's general machinery (tableRows.ts). */
function remarkPlainRows(this: Processor): void {
  const parse = this.parser!;
  this.parser = (text, file) => parseWithPlainRows(text, (shortened) => parse(shortened, file) as MdastRoot);
}

/** Whether a tree holds raw HTML, the only thing the HTML parser's step changes. */
export function hasRawHtml(tree: Nodes): boolean {
  let found = false;
  visit(tree, 'raw', () => {
    found = true;
    return false;
  });
  return found;
}

// The form the HTML parser gives a tree it only passes through: adjacent texts joined (the first
// keeps its start, the last gives the end), empty texts dropped, elements' own data dropped, a
// `data-*` flag holding its value as written (empty), a boolean attribute that is off left out,
// and the line feed that opens a `pre` element's text (a code block's leading blank line) dropped.
function asParsed(parent: Root | Element): void {
  if (parent.type === 'element' && parent.tagName === 'pre') dropOpeningLineFeed(parent);
  const out: Array<Root['children'][number]> = [];
  for (const child of parent.children) {
    if (child.type === 'text') {
      if (child.value === '') continue;
      const last = out[out.length - 1];
      if (last?.type === 'text') {
        last.value += child.value;
        if (last.position && child.position) last.position = { start: last.position.start, end: child.position.end };
        continue;
      }
    } else if (child.type === 'element') {
      delete child.data;
      const properties = child.properties;
      for (const name of Object.keys(properties)) {
        if (properties[name] === true && name.startsWith('data')) properties[name] = '';
        else if (properties[name] === false) delete properties[name];
      }
      asParsed(child);
    }
    out.push(child);
  }
  parent.children = out as typeof parent.children;
}

function dropOpeningLineFeed(pre: Element): void {
  let node: Element = pre;
  for (;;) {
    const first = node.children[0];
    if (first?.type === 'element') node = first;
    else {
      if (first?.type === 'text' && first.value.startsWith('\n')) first.value = first.value.slice(1);
      return;
    }
  }
}

// What only the parser can settle: raw HTML, and a link inside a link (a link's text holding an
// address or a note's mark), which it splits in two.
function needsParser(node: Nodes, inLink = false): boolean {
  if (node.type === 'raw') return true;
  if (!('children' in node)) return false;
  const link = node.type === 'element' && node.tagName === 'a';
  if (link && inLink) return true;
  return node.children.some((child) => needsParser(child, inLink || link));
}

const parseRaw = (rehypeRaw as unknown as () => (tree: Root, file: VFile) => Root)();

/**
 * The HTML parser's step: raw HTML becomes elements. A tree with nothing for the parser to settle
 * is given the form the parser would give it, without the parser, which then never runs (nor
 * holds compiled code) for a document without HTML.
 */
export function parseRawHtml(tree: Root, file: VFile): Root {
  if (needsParser(tree)) return parseRaw(tree, file);
  asParsed(tree);
  return tree;
}

const rehypeRawHtml: Plugin<[], Root> = () => parseRawHtml;

// Without `plainRows`, every table row goes through the parser.
const markdownStepsOf = (plainRows: boolean) =>
  (plainRows ? unified().use(remarkParse).use(remarkPlainRows) : unified().use(remarkParse))
    .use(remarkGfm)
    .use(remarkEmojiWhenLoaded)
    .use(remarkMath)
    .freeze();

/**
 * Markdown parsing with the preview's syntax extensions and Markdown-tree steps. Plain rows of
 * long tables wait beside the tree (tableRows.ts): `putBackPlainRows` puts them in the HTML tree.
 */
export const markdownSteps = markdownStepsOf(true);

/** The HTML-tree steps after raw HTML has become elements: sanitizing, math and the element rules. */
export const afterRawSteps = unified().use(rehypeSanitizeRaw).use(rehypeKatexWhenLoaded).use(rehypePreviewElements).freeze();

/** The conversion from the Markdown tree to the HTML tree. */
export const toHtmlTreeOptions = { allowDangerousHtml: true } as const;

/** The whole pipeline, from text to the preview's HTML tree (`hastOf` puts long tables' plain rows in). */
export const previewProcessor = (plainRows = true) =>
  markdownStepsOf(plainRows)()
    .use(remarkListBreak)
    .use(remarkRehype, toHtmlTreeOptions)
    .use(rehypeRawHtml)
    .use(rehypeSanitizeRaw)
    .use(rehypeKatexWhenLoaded)
    .use(rehypePreviewElements)
    .freeze();

const processor = previewProcessor();

/** Renders Markdown, as it is, to the preview's HTML tree. */
export function hastOf(text: string): Root {
  const markdown = processor.parse(text);
  const html = processor.runSync(markdown, text) as Root;
  putBackPlainRows(html, markdown);
  return html;
}

/** Renders Markdown to the preview's HTML tree, within the parser's bounds (markdown/bounds). */
export const markdownToHast = (markdown: string): Root => hastOf(boundMarkdown(markdown).text);
