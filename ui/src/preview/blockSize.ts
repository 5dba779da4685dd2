// What a block's tree tells of its height before it is laid out: counted where the tree is made
// (the preview's worker), so that the page need not hold the tree of a block it does not show.
import type { Root, RootContent } from 'hast';

export interface BlockSize {
  /** Characters of running text (wrapped to the width). */
  chars: number;
  /** Lines it starts whatever the width: paragraphs, items, rows, code lines. */
  lines: number;
  /** Images and diagrams. */
  media: number;
}

const LINE_ELEMENTS = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'li', 'tr', 'br', 'hr', 'dt', 'dd', 'summary']);

export function blockSize(tree: Root): BlockSize {
  const size: BlockSize = { chars: 0, lines: 0, media: 0 };
  const walk = (node: Root | RootContent, pre: boolean) => {
    if (node.type === 'text') {
      if (pre) {
        for (let at = node.value.indexOf('\n'); at >= 0; at = node.value.indexOf('\n', at + 1)) size.lines++;
      } else {
        size.chars += node.value.length;
      }
      return;
    }
    if (node.type !== 'element' && node.type !== 'root') return;
    let inPre = pre;
    if (node.type === 'element') {
      const name = node.tagName;
      const classes = node.properties?.className;
      const classList = Array.isArray(classes) ? classes : [];
      if (LINE_ELEMENTS.has(name)) size.lines++;
      if (name === 'img' || classList.includes('language-mermaid') || classList.includes('language-plantuml')) size.media++;
      if (name === 'pre') {
        inPre = true;
        size.lines++;
      }
    }
    for (const child of node.children) walk(child, inPre);
  };
  walk(tree, false);
  return size;
}
