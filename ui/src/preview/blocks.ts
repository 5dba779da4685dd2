// Splits a Markdown text into top-level blocks that render independently: a cheap line scanner
// that cuts only at blank lines after which nothing of the text before can continue.
// Cutting too little only costs speed; cutting too much would change the output, so every rule
// here errs towards keeping lines together.

export interface Block {
  /** The block's text, from its first to its last non-blank line. */
  text: string;
  /** Raw HTML elements are left open at its end (only possible for the last block). */
  openHtml: boolean;
}

const BLANK = /^[ \t]*$/;
const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,}|\${2,})/;
const LIST_MARKER = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const HTML_RAW_OPEN: Array<[RegExp, RegExp]> = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];
const VOID = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta', 'param',
  'source', 'track', 'wbr',
]);
const OPEN_TAG = /<([A-Za-z][A-Za-z0-9-]*)(?:\s[^<>]*?)?(\/?)>/g;
const CLOSE_TAG = /<\/([A-Za-z][A-Za-z0-9-]*)\s*>/g;
const CODE_SPAN = /(`+)[\s\S]*?\1/g;

/** Raw HTML elements a line opens minus those it closes (code spans do not close anything). */
function tagBalance(line: string): number {
  if (!line.includes('<')) return 0;
  let balance = 0;
  for (const m of line.matchAll(OPEN_TAG)) {
    if (!m[2] && !VOID.has(m[1].toLowerCase())) balance++;
  }
  for (const _ of line.replace(CODE_SPAN, '').matchAll(CLOSE_TAG)) balance--;
  return balance;
}

function fenceClose(opener: string): RegExp {
  const char = opener[0] === '$' ? '\\$' : opener[0];
  return new RegExp(`^ {0,3}${char}{${opener.length},}[ \\t]*$`);
}

export function splitBlocks(text: string): Block[] {
  const lines = text.split('\n');
  const blocks: Block[] = [];
  let current: string[] = [];
  let pendingBlank = false;
  let hasList = false;
  let balance = 0;
  let closer: RegExp | null = null; // inside a fence or a raw HTML block that ends at `closer`

  const flush = () => {
    if (current.length > 0) blocks.push({ text: current.join('\n'), openHtml: balance > 0 });
    current = [];
    hasList = false;
    balance = 0;
  };

  for (const line of lines) {
    if (closer) {
      current.push(line);
      if (closer.test(line)) closer = null;
      continue;
    }
    if (BLANK.test(line)) {
      pendingBlank = current.length > 0;
      if (pendingBlank) current.push(line);
      continue;
    }
    if (pendingBlank) {
      const continues = /^[ \t]/.test(line) || (hasList && LIST_MARKER.test(line)) || balance > 0;
      if (continues) {
        pendingBlank = false;
      } else {
        while (current.length > 0 && BLANK.test(current[current.length - 1])) current.pop();
        flush();
        pendingBlank = false;
      }
    }
    current.push(line);
    if (LIST_MARKER.test(line)) hasList = true;
    const fence = FENCE_OPEN.exec(line);
    // A backtick or dollar fence whose rest holds its own character is inline code or math.
    if (fence && (fence[1][0] === '~' || !line.slice(fence[0].length).includes(fence[1][0]))) {
      closer = fenceClose(fence[1]);
      continue;
    }
    const raw = HTML_RAW_OPEN.find(([open]) => open.test(line));
    if (raw) {
      const [open, end] = raw;
      if (!end.test(line.replace(open, ''))) closer = end;
      continue;
    }
    balance += tagBalance(line);
  }
  while (current.length > 0 && BLANK.test(current[current.length - 1])) current.pop();
  flush();
  return blocks;
}
