import type { List, ListItem, Root, RootContent } from 'mdast';
import type { Plugin } from 'unified';

// Loose lists keep visible space between items; tight lists stay compact.
// An item that follows its previous sibling after at least one blank line, and the first item
// of a top-level list that follows the previous block after a blank line, get "list-break".

const gapAfter = (before: RootContent, after: RootContent): boolean => {
  const end = before.position?.end.line;
  const start = after.position?.start.line;
  return end !== undefined && start !== undefined && start > end + 1;
};

function markBreak(item: ListItem): void {
  item.data = { ...item.data, hProperties: { ...item.data?.hProperties, className: ['list-break'] } };
}

function walk(node: Root | RootContent): void {
  if (node.type === 'list') {
    const items = (node as List).children;
    for (let i = 1; i < items.length; i++) {
      if (gapAfter(items[i - 1], items[i])) markBreak(items[i]);
    }
  }
  if ('children' in node) {
    for (const child of node.children as RootContent[]) walk(child);
  }
}

export interface ListBreakContext {
  /** Top-level nodes that start before this offset are context, not content. */
  startOffset: number;
  /** Top-level nodes that start at or after this offset are context, not content. */
  endOffset: number;
  /** Whether text before the content ends with a blank line (a block came before it). */
  precededByGap: boolean;
}

/** Marks list breaks in a tree that may be one block of a larger document. */
export function applyListBreaks(tree: Root, context: ListBreakContext): void {
  const top = tree.children.filter((node) => {
    const offset = node.position?.start.offset ?? 0;
    return offset >= context.startOffset && offset < context.endOffset;
  });
  top.forEach((node, i) => {
    if (node.type !== 'list' || node.children.length === 0) return;
    if (i === 0 ? context.precededByGap : gapAfter(top[i - 1], node)) markBreak(node.children[0]);
  });
  walk(tree);
}

export const remarkListBreak: Plugin<[], Root> = () => (tree) => {
  applyListBreaks(tree, { startOffset: 0, endOffset: Infinity, precededByGap: false });
};
