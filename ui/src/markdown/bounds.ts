// Bounds on the work one text can ask of the Markdown parser. Two shapes cost far more than
// their size: containers inside containers (block quotes, list items), whose cost and memory grow
// with their depth on every line, and long runs of inline delimiters in one paragraph (emphasis
// marks, brackets, backticks, dollar signs), which the parser matches against each other, and
// runs of underlined (setext) headings with no blank line between them, each of which makes the
// parser copy what it has read of the run so far, and lazy lines (lines that go on with a paragraph
// in a block quote or a list item without its markers), each of which makes the parser look back
// over the whole paragraph. Past a depth, the rest of a line is shown as text: a backslash before
// the marker makes it an escaped character. Past a number of delimiters in one paragraph, the rest
// of each of its lines is shown as it stands, in a code span (one token for the parser, however
// many delimiters it holds). Past a number of underlines in one run, the rest of them are escaped:
// each stays as text in the paragraph. Past a number of lazy lines in one paragraph, the rest of
// them are given the markers they left out, those of the paragraph's first line (its list markers
// as spaces): the paragraph goes on as it did. The text loses nothing, and the work grows with the
// input. A text within the bounds is given back as it is.

/** Block quotes and list items inside one another, at most. */
export const MAX_NESTING = 32;

/** Inline delimiters in one paragraph (one table row, one heading) that keep their meaning. */
export const MAX_DELIMITERS = 2000;

/** Underlines of headings in one run of lines without a blank line that make headings. */
export const MAX_UNDERLINES = 100;

/** Lazy lines in one paragraph left as they are. */
export const MAX_LAZY_LINES = 100;

/**
 * Time the preview's renderer may spend on one answer. Past it, the part of the text it was
 * working on is left out (`time`), and the rest is shown.
 */
export const RENDER_BUDGET_MS = 10_000;

export type LimitKind = 'nesting' | 'delimiters' | 'underlines' | 'time';

/** A bound the text went past: which, and the first line (from 1) where it did. */
export interface LimitHit {
  kind: LimitKind;
  line: number;
  /** The last line of a part left out. */
  to?: number;
  /** How long the part was worked on before it was left out, in seconds. */
  seconds?: number;
}

export interface Bounded {
  text: string;
  limits: LimitHit[];
}

const SPACE = 0x20;
const TAB = 0x09;
const BACKSLASH = 0x5c;
const DELIMITERS = new Set(['*', '_', '~', '[', ']', '`', '$'].map((c) => c.charCodeAt(0)));
const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;

const FENCE = /^ {0,3}(`{3,}(?=[^`]*$)|~{3,}|\${2,})/;
const HEADING = /^ {0,3}#{1,6}(?:[ \t]|$)/;
export const TABLE_DELIMITER_ROW = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;
// Blocks of raw HTML, where inline syntax means nothing: those that may interrupt a paragraph,
// and a tag alone on its line after a blank one.
const HTML_START =
  /^ {0,3}(?:<(?:script|pre|style|textarea)(?:[\s>]|$)|<!--|<\?|<![A-Za-z]|<!\[CDATA\[|<\/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[1-6]|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|search|section|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:[\s>]|\/>|$))/i;
const HTML_TAG_LINE = /^ {0,3}<\/?[A-Za-z][A-Za-z0-9-]*(?:\s[^<>]*)?\/?>[ \t]*$/;
// What is left of a line after its containers' markers, when it may underline a paragraph.
const UNDERLINE = /^(?:=+|-+)[ \t]*$/;
// A line that ends a paragraph, where a lazy line would go on with it.
const THEMATIC_BREAK = /^(?:(?:\*[ \t]*){3,}|(?:_[ \t]*){3,}|(?:-[ \t]*){3,})$/;

interface Fence {
  marker: string;
  length: number;
  /** Quote markers before it, and the column its container's content starts at. */
  quotes: number;
  column: number;
}

/** Gives `text` with the bounds applied, and the bounds it went past. */
export function boundMarkdown(text: string): Bounded {
  const inserts: Array<[number, string]> = [];
  const limits: LimitHit[] = [];
  const hit = (kind: LimitKind, line: number) => {
    if (!limits.some((l) => l.kind === kind)) limits.push({ kind, line });
  };
  // Content columns of the list items that lines may still be inside.
  const items: number[] = [];
  let fence: Fence | null = null;
  let code = false;
  let html = false;
  let table = false;
  let previousBlank = true;
  let paragraph = false;
  let count = 0;
  let underlines = 0;
  let previousLine = '';
  // The paragraph's containers: the quote markers of its first line, the column its content must
  // reach to be inside its innermost list item (0: in none), and the markers a lazy line leaves out.
  let paragraphQuotes = 0;
  let paragraphColumn = 0;
  let paragraphMarkers = '';
  let lazyLines = 0;
  let lineNumber = 0;

  for (let start = 0; start <= text.length; ) {
    lineNumber++;
    let end = start;
    while (end < text.length && text.charCodeAt(end) !== 0x0a && text.charCodeAt(end) !== 0x0d) end++;
    const next = end < text.length ? (text.charCodeAt(end) === 0x0d && text.charCodeAt(end + 1) === 0x0a ? end + 2 : end + 1) : end + 1;
    const line = text.slice(start, end);

    // Columns, with tabs to the next multiple of four.
    let at = 0;
    let column = 0;
    const skipSpace = () => {
      while (at < line.length) {
        const c = line.charCodeAt(at);
        if (c === SPACE) column++;
        else if (c === TAB) column += 4 - (column % 4);
        else break;
        at++;
      }
    };
    skipSpace();
    const blank = at === line.length;
    const indent = column;

    if (blank) {
      previousBlank = true;
      paragraph = false;
      table = false;
      html = false;
      count = 0;
      underlines = 0;
      previousLine = line;
      start = next;
      continue;
    }

    // A line that may go on with a paragraph (lazily) leaves the items it is outside of open;
    // any other line closes them. Items are kept by the column their content starts at.
    const lazy = paragraph && !previousBlank;
    const closeItems = () => {
      while (items.length > 0 && items[items.length - 1] > column) items.pop();
    };
    let depth = 0;
    let quotes = 0;
    let listed = false;
    // Where the last quote marker (and the space after it) ends, and the list markers' places.
    let quotesEnd = 0;
    const listMarkers: Array<[number, number]> = [];
    // The line may underline the paragraph before it (a lone "-" does, rather than start an item).
    let underline = false;
    for (;;) {
      const c = line[at];
      if (lazy && !html && !table && !fence && UNDERLINE.test(line.slice(at))) {
        underline = true;
        break;
      }
      const markerStart = at;
      let markerAt = -1;
      let markerEnd = -1;
      if (c === '>') {
        markerAt = at;
        markerEnd = at + 1;
      } else {
        const list = /^(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$)/.exec(line.slice(at, at + 11));
        if (!list) break;
        markerEnd = at + list[0].length;
        markerAt = markerEnd - 1;
        if (!listed) {
          closeItems();
          depth += items.length;
        }
      }
      if (++depth > MAX_NESTING) {
        inserts.push([start + markerAt, '\\']);
        hit('nesting', lineNumber);
        break;
      }
      const markerColumn = column + (markerEnd - at);
      at = markerEnd;
      column = markerColumn;
      if (c === '>') {
        quotes++;
        if (line[at] === ' ' || line[at] === '\t') {
          at++;
          column++;
        }
        quotesEnd = at;
        skipSpace();
        continue;
      }
      listed = true;
      listMarkers.push([markerStart, markerEnd]);
      const before = column;
      skipSpace();
      const gap = column - before;
      items.push(at === line.length || gap > 4 ? markerColumn + 1 : column);
      if (gap > 4) break;
    }
    if (!listed && !lazy) closeItems();
    if (underline) {
      if (++underlines > MAX_UNDERLINES) {
        // Escaped, the underline is a line of the paragraph, which goes on.
        inserts.push([start + at, '\\']);
        hit('underlines', lineNumber);
      } else {
        paragraph = false;
        count = 0;
      }
      previousBlank = false;
      previousLine = line;
      start = next;
      continue;
    }
    const base = quotes > 0 || listed ? column : indent;
    const content = line.slice(at);

    // Code and raw HTML: inline syntax means nothing there.
    if (fence) {
      const inside = quotes >= fence.quotes && (quotes > 0 || indent >= fence.column);
      if (inside) {
        const closing = FENCE.exec(content);
        if (closing && closing[1][0] === fence.marker && closing[1].length >= fence.length && /^[ \t]*$/.test(content.slice(closing[0].length))) fence = null;
        previousBlank = false;
        previousLine = line;
        start = next;
        continue;
      }
      fence = null;
    }
    const opened = FENCE.exec(content);
    if (opened) {
      fence = { marker: opened[1][0], length: opened[1].length, quotes, column: items.length > 0 ? items[items.length - 1] : 0 };
      paragraph = false;
      previousBlank = false;
      previousLine = line;
      start = next;
      continue;
    }
    const codeColumn = (items.length > 0 ? items[items.length - 1] : 0) + 4;
    if (code && base < codeColumn) code = false;
    if (!paragraph && !listed && quotes === 0 && indent >= codeColumn) code = true;
    if (!html && (HTML_START.test(content) || (HTML_TAG_LINE.test(content) && !paragraph))) html = true;
    if (code || html) {
      previousBlank = false;
      previousLine = line;
      start = next;
      continue;
    }

    // Lazy lines, counted by paragraph.
    if (!table && !HEADING.test(content) && !THEMATIC_BREAK.test(content)) {
      if (!lazy || listed || quotes > paragraphQuotes) {
        paragraphQuotes = quotes;
        paragraphColumn = items.length > 0 ? items[items.length - 1] : 0;
        paragraphMarkers = markersOf(line.slice(0, at), listMarkers);
        lazyLines = 0;
      } else if ((quotes < paragraphQuotes || column < paragraphColumn) && ++lazyLines > MAX_LAZY_LINES) {
        // The line's own quote markers stay; those it left out come after them.
        inserts.push([start + quotesEnd, paragraphMarkers.slice(afterQuotes(paragraphMarkers, quotes))]);
      }
    }

    // Delimiters, counted by paragraph; a table row, a heading and a list item begin anew.
    if (!table && previousLine.includes('|') && TABLE_DELIMITER_ROW.test(content) && content.includes('-')) table = true;
    if (table || listed || HEADING.test(content)) count = 0;
    for (let i = start + at; i < end; i++) {
      const c = text.charCodeAt(i);
      if (c === BACKSLASH && i + 1 < end && ASCII_PUNCTUATION.test(text[i + 1])) {
        i++;
        continue;
      }
      if (!DELIMITERS.has(c)) continue;
      if (++count > MAX_DELIMITERS) {
        // Past the bound the whole paragraph's lines are shown as they stand, from here on.
        inCodeSpan(text, count > MAX_DELIMITERS + 1 ? start + at : i, end, inserts);
        hit('delimiters', lineNumber);
        break;
      }
    }
    paragraph = !HEADING.test(content);
    previousBlank = false;
    previousLine = line;
    start = next;
  }

  if (inserts.length === 0) return { text, limits };
  const parts: string[] = [];
  let from = 0;
  for (const [at, insert] of inserts) {
    parts.push(text.slice(from, at), insert);
    from = at;
  }
  parts.push(text.slice(from));
  return { text: parts.join(''), limits };
}

/** The container markers of a line for the lines that go on with it: list markers become spaces. */
function markersOf(prefix: string, listMarkers: ReadonlyArray<[number, number]>): string {
  let markers = prefix;
  for (const [from, to] of listMarkers) markers = markers.slice(0, from) + ' '.repeat(to - from) + markers.slice(to);
  return markers;
}

/** Where `markers` goes on after its first `quotes` quote markers and the space after the last. */
function afterQuotes(markers: string, quotes: number): number {
  let at = 0;
  for (let seen = 0; seen < quotes; seen++) at = markers.indexOf('>', at) + 1;
  return quotes > 0 && (markers[at] === ' ' || markers[at] === '\t') ? at + 1 : at;
}

/**
 * Shows text[from, to) as it stands: a code span whose backtick runs are longer than any in it,
 * with a space inside each end (which the span drops). White space at the end stays outside.
 */
function inCodeSpan(text: string, from: number, to: number, inserts: Array<[number, string]>): void {
  let end = to;
  while (end > from && (text[end - 1] === ' ' || text[end - 1] === '\t')) end--;
  let longest = 0;
  for (let i = from, run = 0; i < end; i++) {
    run = text[i] === '`' ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  const ticks = '`'.repeat(longest + 1);
  inserts.push([from, `${ticks} `], [end, ` ${ticks}`]);
}
