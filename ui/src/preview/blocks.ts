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
const LIST_START = '-+*0123456789';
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

/** Raw HTML elements a line opens minus those it closes; code spans hold no HTML. */
function tagBalance(line: string): number {
  if (!line.includes('<')) return 0;
  const outsideCode = line.includes('`') ? line.replace(CODE_SPAN, '') : line;
  let balance = 0;
  for (const m of outsideCode.matchAll(OPEN_TAG)) {
    if (!m[2] && !VOID.has(m[1].toLowerCase())) balance++;
  }
  for (const _ of outsideCode.matchAll(CLOSE_TAG)) balance--;
  return balance;
}

function fenceClose(opener: string): RegExp {
  const char = opener[0] === '$' ? '\\$' : opener[0];
  return new RegExp(`^ {0,3}${char}{${opener.length},}[ \\t]*$`);
}

export function splitBlocks(text: string): Block[] {
  const blocks: Block[] = [];
  let blockStart = -1; // offset of the current block's first line, -1 when none
  let blockEnd = 0; // end of its last non-blank line
  let pendingBlank = false;
  let hasList = false;
  let balance = 0;
  let closer: RegExp | null = null; // inside a fence or a raw HTML block that ends at `closer`

  const flush = () => {
    if (blockStart >= 0) blocks.push({ text: text.slice(blockStart, blockEnd), openHtml: balance > 0 });
    blockStart = -1;
    hasList = false;
    balance = 0;
  };

  for (let pos = 0; pos <= text.length; ) {
    let next = text.indexOf('\n', pos);
    if (next < 0) next = text.length;
    const line = text.slice(pos, next);
    const lineStart = pos;
    pos = next + 1;

    if (closer) {
      blockEnd = next;
      if (closer.test(line)) closer = null;
      continue;
    }
    // The first character after up to three spaces decides which rules can apply.
    let indent = 0;
    while (indent < line.length && line.charCodeAt(indent) === 32) indent++;
    if (indent === line.length || BLANK.test(line)) {
      pendingBlank = blockStart >= 0;
      continue;
    }
    const first = indent <= 3 ? line[indent] : ' ';
    const listItem = LIST_START.includes(first) && LIST_MARKER.test(line);
    if (pendingBlank) {
      const continues = indent > 0 || first === '\t' || (hasList && listItem) || balance > 0;
      if (!continues) flush();
      pendingBlank = false;
    }
    if (blockStart < 0) blockStart = lineStart;
    blockEnd = next;
    if (listItem) hasList = true;
    if (first === '`' || first === '~' || first === '$') {
      const fence = FENCE_OPEN.exec(line);
      // A backtick or dollar fence whose rest holds its own character is inline code or math.
      if (fence && (fence[1][0] === '~' || !line.slice(fence[0].length).includes(fence[1][0]))) {
        closer = fenceClose(fence[1]);
        continue;
      }
    }
    if (first === '<') {
      const raw = HTML_RAW_OPEN.find(([open]) => open.test(line));
      if (raw) {
        const [open, end] = raw;
        if (!end.test(line.replace(open, ''))) closer = end;
        continue;
      }
    }
    balance += tagBalance(line);
  }
  flush();
  return blocks;
}
