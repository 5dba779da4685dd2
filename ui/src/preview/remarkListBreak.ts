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

export const remarkListBreak: Plugin<[], Root> = () => (tree) => {
  const top = tree.children;
  for (let i = 1; i < top.length; i++) {
    const node = top[i];
    if (node.type === 'list' && node.children.length > 0 && gapAfter(top[i - 1], node)) {
      markBreak(node.children[0]);
    }
  }
  walk(tree);
};
