// Splits a Markdown text into pieces that may render independently: a cheap line scanner that
// proposes cuts only before a line that starts at the left margin after a blank line, and holds
// back where it sees that the text before goes on (a fence, a raw HTML block or element left
// open, a list that the next line continues). The renderer checks every cut with the parser
// itself and joins pieces where a cut was wrong (incremental.ts), so this scanner only has to
// be right often: a cut it holds back costs a little speed, a wrong cut costs a second render.

export interface Block {
  /** The piece's text: from the start of its first line to the start of the next piece. */
  text: string;
  /** Offset of the piece in the whole text. */
  start: number;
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
const OPEN_TAG = /<([A-Za-z][A-Za-z0-9-]*)(?:\s[^<>]*?)?\/?>/g;
const CLOSE_TAG = /<\/([A-Za-z][A-Za-z0-9-]*)\s*>/g;
const CODE_SPAN = /(`+)[\s\S]*?\1/g;

/** Raw HTML elements a line opens minus those it closes; code spans hold no HTML. */
function tagBalance(line: string): number {
  if (!line.includes('<')) return 0;
  const outsideCode = line.includes('`') ? line.replace(CODE_SPAN, '') : line;
  let balance = 0;
  for (const m of outsideCode.matchAll(OPEN_TAG)) if (!VOID.has(m[1].toLowerCase())) balance++;
  for (const _ of outsideCode.matchAll(CLOSE_TAG)) balance--;
  return balance;
}

function fenceClose(opener: string): RegExp {
  const char = opener[0] === '$' ? '\\$' : opener[0];
  return new RegExp(`^ {0,3}${char}{${opener.length},}[ \\t]*$`);
}

/** Offsets where pieces start; the first is always 0. Lines end at "\n", "\r\n" or "\r". */
export function pieceStarts(text: string): number[] {
  const starts = [0];
  let seen = false; // a non-blank line came before
  let pendingBlank = false;
  let hasList = false;
  let balance = 0;
  let closer: RegExp | null = null; // inside a fence or a raw HTML block that ends at `closer`

  for (let pos = 0; pos < text.length; ) {
    let end = pos;
    while (end < text.length && text.charCodeAt(end) !== 10 && text.charCodeAt(end) !== 13) end++;
    const line = text.slice(pos, end);
    const lineStart = pos;
    pos = text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? end + 2 : end + 1;

    if (closer) {
      if (closer.test(line)) closer = null;
      continue;
    }
    if (BLANK.test(line)) {
      pendingBlank = seen;
      continue;
    }
    let indent = 0;
    while (indent < line.length && line.charCodeAt(indent) === 32) indent++;
    const first = indent <= 3 ? line[indent] : ' ';
    const listItem = LIST_START.includes(first) && LIST_MARKER.test(line);
    if (pendingBlank) {
      const atMargin = indent === 0 && first !== '\t';
      if (atMargin && !(hasList && listItem) && balance <= 0) {
        starts.push(lineStart);
        hasList = false;
        balance = 0;
      }
      pendingBlank = false;
    }
    seen = true;
    if (listItem) hasList = true;
    // A fence indented inside a list item ends with the item; only fences that look like they
    // stand at the top are followed.
    if ((first === '`' || first === '~' || first === '$') && (indent === 0 || !hasList)) {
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
  return starts;
}

export function splitBlocks(text: string): Block[] {
  const starts = pieceStarts(text);
  return starts.map((start, i) => ({ start, text: text.slice(start, starts[i + 1] ?? text.length) }));
}
