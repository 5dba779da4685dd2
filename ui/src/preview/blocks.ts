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
  return scan(text, 0, () => false);
}

/**
 * Scans from `from`, a piece start, and stops early at the first new piece start for which
 * `stop` says yes (it is included). At a piece start the scanner holds nothing from before,
 * so a scan that starts or stops there gives what a scan of the whole text gives.
 */
function scan(text: string, from: number, stop: (start: number) => boolean): number[] {
  const starts = [from];
  let seen = from > 0; // a non-blank line came before
  let pendingBlank = false;
  let hasList = false;
  let balance = 0;
  let closer: RegExp | null = null; // inside a fence or a raw HTML block that ends at `closer`

  for (let pos = from; pos < text.length; ) {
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
        if (stop(lineStart)) return starts;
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

/** Piece starts after a change, and which pieces are the same as before. */
export interface PieceUpdate {
  starts: number[];
  /** The first pieces up to this index are those of before, unchanged. */
  keptBefore: number;
  /** From `resumedAt` on the pieces are those of before from `resumedFrom` on; -1 when none. */
  resumedAt: number;
  resumedFrom: number;
}

/**
 * The piece starts of `text`, given those of `previous`: only the part around the change is
 * scanned again; before it and after it the pieces stay as they were (moved by the change).
 */
export function updatePieceStarts(previous: string, starts: number[], text: string): PieceUpdate {
  const shortest = Math.min(previous.length, text.length);
  let head = 0;
  while (head < shortest && previous.charCodeAt(head) === text.charCodeAt(head)) head++;
  if (head === previous.length && head === text.length) return { starts, keptBefore: starts.length, resumedAt: -1, resumedFrom: -1 };
  let tail = 0;
  while (tail < shortest - head && previous.charCodeAt(previous.length - 1 - tail) === text.charCodeAt(text.length - 1 - tail)) tail++;
  const delta = text.length - previous.length;
  // Start one piece before the one holding the change: the change may undo the cut before it.
  let k = 0;
  while (k + 1 < starts.length && starts[k + 1] <= head) k++;
  const keptBefore = Math.max(0, k - 1);
  const changeEnd = text.length - tail;
  let next = k;
  const scanned = scan(text, starts[keptBefore], (start) => {
    if (start < changeEnd) return false;
    while (next < starts.length && starts[next] + delta < start) next++;
    return next < starts.length && starts[next] + delta === start;
  });
  const kept = starts.slice(0, keptBefore);
  const stoppedAt = scanned[scanned.length - 1];
  if (scanned.length > 1 && next < starts.length && starts[next] + delta === stoppedAt && stoppedAt >= changeEnd) {
    return {
      starts: [...kept, ...scanned, ...starts.slice(next + 1).map((s) => s + delta)],
      keptBefore,
      resumedAt: keptBefore + scanned.length - 1,
      resumedFrom: next,
    };
  }
  return { starts: [...kept, ...scanned], keptBefore, resumedAt: -1, resumedFrom: -1 };
}

export function splitBlocks(text: string): Block[] {
  const starts = pieceStarts(text);
  return starts.map((start, i) => ({ start, text: text.slice(start, starts[i + 1] ?? text.length) }));
}
