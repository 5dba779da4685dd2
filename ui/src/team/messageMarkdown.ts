// A chat message as Markdown: GitHub's extensions and nothing more (no raw HTML, no math, no
// diagrams), within the Markdown bounds, with addresses made safe as the message view does. Runs
// in the messages' worker (./messageWorker.ts), and on the page's thread only where there is no
// worker.
import type { Root } from 'hast';
import { urlAttributes } from 'html-url-attributes';
import { defaultUrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { visit } from 'unist-util-visit';
import { boundMarkdown, type LimitHit } from '../markdown/bounds';

export interface MessageTree {
  tree: Root;
  /** The bounds the text went past: the rest is shown as text. */
  limits: LimitHit[];
}

// Raw HTML is dropped on the way to the HTML tree (it is not let through).
const steps = unified().use(remarkParse).use(remarkGfm).use(remarkRehype).freeze();

export function messageTree(text: string): MessageTree {
  const bounded = boundMarkdown(text);
  const tree = steps.runSync(steps.parse(bounded.text)) as Root;
  visit(tree, 'element', (node) => {
    for (const [name, tags] of Object.entries(urlAttributes)) {
      if (!Object.hasOwn(node.properties, name) || (tags !== null && !tags.includes(node.tagName))) continue;
      node.properties[name] = defaultUrlTransform(String(node.properties[name] ?? ''));
    }
  });
  return { tree, limits: bounded.limits };
}
