import type { Nodes } from 'hast';

/** The text a node of the HTML tree holds, its elements' text joined. */
export function textOf(node: Nodes): string {
  if (node.type === 'text') return node.value;
  if (node.type === 'element' || node.type === 'root') return node.children.map(textOf).join('');
  return '';
}
