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
// as spaces): the paragraph goes on as it did. A line that may start a block (a rule, a fence, a
// heading, raw HTML, a quote or an item of its own) ends the paragraph and its count, as the
// parser ends it, and is left as it is. The text loses nothing, and the work grows with the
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
// Quoted attribute values may hold "<" and ">".
const HTML_TAG_LINE = /^ {0,3}<\/?[A-Za-z][A-Za-z0-9-]*(?:[ \t](?:[^<>"']|"[^"]*"|'[^']*')*)?\/?>[ \t]*$/;
// What is left of a line after its containers' markers, when it may underline a paragraph.
const UNDERLINE = /^(?:=+|-+)[ \t]*$/;
// Lines that end a paragraph, where a lazy line would go on with it, besides fences, raw HTML,
// quotes and list items: a rule (rather than list items, when made of their markers), a heading
// and a note's definition.
const THEMATIC_BREAK = /^(?:(?:\*[ \t]*){3,}|(?:_[ \t]*){3,}|(?:-[ \t]*){3,})$/;
const FOOTNOTE_DEFINITION = /^\[\^[^\]]*\]:/;
const BLOCK_STARTS = new Set(['#', '*', '_', '-', '[', '<'].map((c) => c.charCodeAt(0)));
const DELIMITER_ROW_STARTS = new Set(['|', ':', '-'].map((c) => c.charCodeAt(0)));

/**
 * A container a line's markers open or keep open: where its marker starts and its content starts
 * (columns), and the index in the line where its markers end (-1: inside a tab).
 */
interface Mark {
  quote: boolean;
  start: number;
  column: number;
  end: number;
}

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
  // The paragraph's containers: the quote markers of its first line, the column its content must
  // reach to be inside its innermost list item (0: in none), and the containers with their markers
  // (list markers as spaces), which a lazy line is given past the bound.
  let paragraphQuotes = 0;
  let paragraphColumn = 0;
  let paragraphMarks: Mark[] = [];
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
    // The containers the line's markers open or keep, and the list markers' places.
    const marks: Mark[] = [];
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
        if ((c === '*' || c === '-') && THEMATIC_BREAK.test(line.slice(at))) break;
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
      const markerStartColumn = column;
      const markerColumn = column + (markerEnd - at);
      at = markerEnd;
      column = markerColumn;
      if (c === '>') {
        quotes++;
        if (line[at] === ' ' || line[at] === '\t') {
          at++;
          column++;
        }
        marks.push({ quote: true, start: markerStartColumn, column, end: at });
        skipSpace();
        continue;
      }
      listed = true;
      listMarkers.push([markerStart, markerEnd]);
      const before = column;
      skipSpace();
      const gap = column - before;
      const empty = at === line.length || gap > 4;
      items.push(empty ? markerColumn + 1 : column);
      marks.push({ quote: false, start: markerStartColumn, column: items[items.length - 1], end: empty ? -1 : at });
      if (gap > 4) break;
    }
    if (!listed && !lazy) closeItems();
    // The line leaves out markers of the paragraph's containers: it goes on with the paragraph
    // only if it starts no block, and if it does, it closes the items it is outside of.
    const outside = lazy && !listed && quotes <= paragraphQuotes && (quotes < paragraphQuotes || column < paragraphColumn);
    if (underline) {
      if (outside) closeItems();
      if (++underlines > MAX_UNDERLINES) {
        // Escaped, the underline is a line of the paragraph, which goes on.
        inserts.push([start + at, '\\']);
        hit('underlines', lineNumber);
      } else {
        paragraph = false;
        count = 0;
      }
      previousBlank = false;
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
        start = next;
        continue;
      }
      fence = null;
    }
    const opened = FENCE.exec(content);
    if (opened) {
      if (outside) closeItems();
      fence = { marker: opened[1][0], length: opened[1].length, quotes, column: items.length > 0 ? items[items.length - 1] : 0 };
      paragraph = false;
      previousBlank = false;
      start = next;
      continue;
    }
    const codeColumn = (items.length > 0 ? items[items.length - 1] : 0) + 4;
    if (code && base < codeColumn) code = false;
    if (!paragraph && !listed && quotes === 0 && indent >= codeColumn) code = true;
    if (!html && (HTML_START.test(content) || (HTML_TAG_LINE.test(content) && (!paragraph || outside)))) html = true;
    if (code || html) {
      previousBlank = false;
      start = next;
      continue;
    }

    // Lazy lines, counted by paragraph. A line that may start a block ends it (a tag on its
    // own line, which goes on with a paragraph only where the line keeps all its markers, too).
    let startsBlock =
      content === '' ||
      (BLOCK_STARTS.has(content.charCodeAt(0)) &&
        (HEADING.test(content) || THEMATIC_BREAK.test(content) || FOOTNOTE_DEFINITION.test(content) || HTML_TAG_LINE.test(content)));
    if (startsBlock) {
      if (outside) closeItems();
    } else if (!table) {
      const fit = lazy && !listed ? fitToParagraph(line, marks, column, paragraphMarks) : NEW_CONTAINER;
      if (fit === NEW_CONTAINER) {
        // Content four columns past its containers' markers is code, not a paragraph.
        if (marks.length > 0 && column - marks[marks.length - 1].column >= 4) startsBlock = true;
        paragraphQuotes = quotes;
        paragraphColumn = items.length > 0 ? items[items.length - 1] : 0;
        // Items the line is inside by its indentation come before those its markers open.
        const indented = items.filter((item) => item <= (marks.length > 0 ? marks[0].start : column));
        let from = 0;
        paragraphMarks = [...indented.map((item) => ({ quote: false, start: from, column: (from = item), end: indexAtColumn(line, 0, 0, item) })), ...marks];
        paragraphMarkers = markersOf(line.slice(0, at), listMarkers);
        lazyLines = 0;
      } else if (fit !== null && ++lazyLines > MAX_LAZY_LINES && !isDelimiterRow(content)) {
        // The line keeps the markers it has; those it left out come after them. A row of table
        // delimiters is left as it is: with all its markers, it would make the line before a table.
        const [where, kept] = fit;
        inserts.push([start + where, paragraphMarkers.slice(kept > 0 ? paragraphMarks[kept - 1].end : 0)]);
      }
    }

    // Delimiters, counted by paragraph; a table row, a heading and a list item begin anew.
    // A row of delimiters makes the line before it a table's head, with or without pipes.
    if (!table && !previousBlank && isDelimiterRow(content)) table = true;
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
    paragraph = !startsBlock;
    previousBlank = false;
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

/** Whether what is left of a line after its markers is a row of a table's delimiters. */
const isDelimiterRow = (content: string): boolean => DELIMITER_ROW_STARTS.has(content.charCodeAt(0)) && TABLE_DELIMITER_ROW.test(content);

const NEW_CONTAINER = 'new';

/**
 * How a line that may go on with a paragraph fits its containers, as the parser matches them: a
 * quote by its marker after at most three spaces, an item by the columns of its content. Gives
 * the index where the containers it keeps end and how many it keeps, when it leaves some out;
 * `NEW_CONTAINER` when a marker of its own opens a container (the paragraph ends there); null
 * when it keeps them all, or a tab stands where markers would go or in the white space after.
 */
function fitToParagraph(line: string, marks: readonly Mark[], content: number, paragraph: readonly Mark[]): [number, number] | typeof NEW_CONTAINER | null {
  let column = 0;
  let at = 0;
  let base = 0;
  let own = 0;
  let kept = 0;
  for (const container of paragraph) {
    if (container.end < 0) return null;
    const next = own < marks.length ? marks[own].start : content;
    if (container.quote) {
      if (own === marks.length || next - column > 3) break;
      column = marks[own].column;
      at = marks[own].end;
      own++;
    } else {
      const width = container.column - base;
      if (next - column < width) break;
      at = indexAtColumn(line, at, column, column + width);
      column += width;
      if (at < 0) return null;
    }
    base = container.column;
    kept++;
  }
  // A marker of its own within three columns opens a container; one further in is text.
  if (own < marks.length && marks[own].start - column <= 3) return NEW_CONTAINER;
  // Markers put before a tab would move the stop it reaches.
  if (kept === paragraph.length) return null;
  for (let i = at; line[i] === ' ' || line[i] === '\t'; i++) if (line[i] === '\t') return null;
  return [at, kept];
}

/** Where white space from `at` (at `column`) reaches `target` columns, with tabs to the next stop of four; -1 inside a tab. */
function indexAtColumn(line: string, at: number, column: number, target: number): number {
  while (column < target && at < line.length) {
    column += line[at] === '\t' ? 4 - (column % 4) : 1;
    at++;
  }
  return column === target ? at : -1;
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
