// The preview pipeline: Markdown text in, a finished HTML syntax tree out.
// A pure function of its input (no state kept between calls), so it can run on any thread
// and on any part of a document.
import type { Element, ElementContent, Nodes, Root } from 'hast';
import { urlAttributes } from 'html-url-attributes';
import { defaultUrlTransform } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import rehypeRaw from 'rehype-raw';
import remarkEmoji from 'remark-emoji';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified, type Plugin } from 'unified';
import { decodeCharacterReferences } from './entities';
import { remarkListBreak } from './remarkListBreak';
import { rehypeSanitizeRaw } from './sanitize';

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

function textOf(node: Nodes): string {
  if (node.type === 'text') return node.value;
  if (node.type === 'element' || node.type === 'root') return node.children.map(textOf).join('');
  return '';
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

/** Markdown parsing with the preview's syntax extensions and Markdown-tree steps. */
export const markdownSteps = unified().use(remarkParse).use(remarkGfm).use(remarkEmoji).use(remarkMath).freeze();

/** The HTML-tree steps after raw HTML has become elements: sanitizing, math and the element rules. */
export const afterRawSteps = unified().use(rehypeSanitizeRaw).use(rehypeKatex).use(rehypePreviewElements).freeze();

/** The HTML-tree steps after conversion: raw HTML, then `afterRawSteps`. */
export const htmlSteps = unified()
  .use(rehypeRaw)
  .use(rehypeSanitizeRaw)
  .use(rehypeKatex)
  .use(rehypePreviewElements)
  .freeze();

/** The conversion from the Markdown tree to the HTML tree. */
export const toHtmlTreeOptions = { allowDangerousHtml: true } as const;

const processor = markdownSteps()
  .use(remarkListBreak)
  .use(remarkRehype, toHtmlTreeOptions)
  .use(rehypeRaw)
  .use(rehypeSanitizeRaw)
  .use(rehypeKatex)
  .use(rehypePreviewElements)
  .freeze();

/** Renders Markdown to the preview's HTML tree. */
export function markdownToHast(markdown: string): Root {
  return processor.runSync(processor.parse(markdown), markdown) as Root;
}
