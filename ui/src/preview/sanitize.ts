import type { Element, Nodes, Parents, Root } from 'hast';
import type { Plugin } from 'unified';

// Raw HTML in a document is outside input. After raw HTML has become elements, this step
// removes what could run code, load foreign documents, style the rest of the page or change where
// the page points:
// those elements (with their content), event-handler and srcdoc attributes, and script addresses.

const DROPPED = new Set([
  'script',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
  'base',
  'meta',
  'link',
  // A document's style sheet could reach past its pane: attribute selectors on the page's own
  // fields and url() loads would tell a remote server what is typed.
  'style',
]);
// A form disappears but its content stays readable.
const UNWRAPPED = new Set(['form']);

// Browsers ignore ASCII whitespace and control characters inside a scheme.
const SCRIPT_ADDRESS = /^(?:javascript|vbscript):/i;
const IGNORED_IN_SCHEME = /[\u0000-\u0020\u007f]+/g;

export function isScriptAddress(value: string): boolean {
  return SCRIPT_ADDRESS.test(value.replace(IGNORED_IN_SCHEME, ''));
}

function unsafeProperty(name: string, value: unknown): boolean {
  const lower = name.toLowerCase();
  if (lower.startsWith('on') || lower === 'srcdoc') return true;
  const values = Array.isArray(value) ? value : [value];
  return values.some((v) => {
    if (typeof v !== 'string') return false;
    // SVG animation lists ("a;b;c") can set an address step by step.
    return v.split(';').some(isScriptAddress);
  });
}

function cleanElement(node: Element): void {
  for (const name of Object.keys(node.properties)) {
    if (unsafeProperty(name, node.properties[name])) delete node.properties[name];
  }
}

function cleanChildren(parent: Parents): void {
  const out: Nodes[] = [];
  for (const child of parent.children) {
    if (child.type === 'element') {
      const tag = child.tagName.toLowerCase();
      if (DROPPED.has(tag)) continue;
      cleanChildren(child);
      if (child.content) cleanChildren(child.content);
      if (UNWRAPPED.has(tag)) {
        out.push(...child.children);
        continue;
      }
      cleanElement(child);
    }
    out.push(child);
  }
  parent.children = out as Parents['children'];
}

export function sanitizeTree(tree: Root): Root {
  cleanChildren(tree);
  return tree;
}

export const rehypeSanitizeRaw: Plugin<[], Root> = () => (tree) => {
  sanitizeTree(tree);
};
