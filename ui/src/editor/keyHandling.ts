// Key assistance of the editor pane as a pure function: pipe tables, block quotes, dash lists
// and Tab between table cells. Offsets are UTF-16 code units; lines end with a single "\n".
import { formatTableRows } from './tableFormat';

export interface KeyInput {
  text: string;
  selectionStart: number;
  selectionEnd: number;
  /** `KeyboardEvent.key` */
  key: string;
  /** An input method is composing: the key belongs to it, not to us. */
  isComposing?: boolean;
}

/** Replace `from`..`to` of the old text by `insert`. */
export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

/**
 * The pane's answer to a key it takes over: the new text, the change that makes it (none when
 * only the caret moves) and where the caret goes. `caret` null: the key is swallowed, nothing moves.
 */
export interface KeyEdit {
  text: string;
  change: TextChange | null;
  caret: number | null;
}

function edit(text: string, change: TextChange, caret: number): KeyEdit {
  return { text: text.slice(0, change.from) + change.insert + text.slice(change.to), change, caret };
}

/** Start offset of the line holding `pos`. */
export function lineStartAt(text: string, pos: number): number {
  return pos <= 0 ? 0 : text.lastIndexOf('\n', pos - 1) + 1;
}

/** Offset of the line feed ending the line holding `pos`, or the text length. */
export function lineEndAt(text: string, pos: number): number {
  const i = text.indexOf('\n', pos);
  return i < 0 ? text.length : i;
}

function isTableLine(line: string): boolean {
  return line.trim().startsWith('|');
}

function countPipes(s: string): number {
  let n = 0;
  for (let i = s.indexOf('|'); i >= 0; i = s.indexOf('|', i + 1)) n++;
  return n;
}

interface TableBlock {
  start: number;
  end: number;
  lines: string[];
  /** index in `lines` of the line holding the caret */
  caretRow: number;
}

// The maximal run of consecutive table lines around the line holding `pos`. Only the block is
// scanned, so the cost does not grow with the rest of the document.
function tableBlockAround(text: string, pos: number): TableBlock {
  let start = lineStartAt(text, pos);
  let end = lineEndAt(text, pos);
  const above: string[] = [];
  while (start > 0) {
    const prevStart = lineStartAt(text, start - 1);
    const line = text.slice(prevStart, start - 1);
    if (!isTableLine(line)) break;
    above.push(line);
    start = prevStart;
  }
  const lines = above.reverse();
  const caretRow = lines.length;
  lines.push(text.slice(lineStartAt(text, pos), lineEndAt(text, pos)));
  while (end < text.length) {
    const nextEnd = lineEndAt(text, end + 1);
    const line = text.slice(end + 1, nextEnd);
    if (!isTableLine(line)) break;
    lines.push(line);
    end = nextEnd;
  }
  return { start, end, lines, caretRow };
}

// Start offset of line `row` of the formatted block.
function rowStart(block: TableBlock, formatted: string[], row: number): number {
  let start = block.start;
  for (let i = 0; i < row; i++) start += formatted[i].length + 1;
  return start;
}

function replaceSelection(input: KeyInput, insert: string): KeyEdit {
  const { text, selectionStart: from, selectionEnd: to } = input;
  return edit(text, { from, to, insert }, from + insert.length);
}

// Enter on a table row: a new row of empty cells below the caret's row, whole table re-formatted.
function newTableRow(input: KeyInput): KeyEdit {
  const block = tableBlockAround(input.text, input.selectionStart);
  const rows = block.lines.map((line) => {
    const t = line.trim();
    const cells = t.split('|');
    if (t.startsWith('|')) cells.shift();
    if (t.endsWith('|')) cells.pop();
    return cells;
  });
  const width = Math.max(...rows.map((r) => r.length));
  rows.splice(block.caretRow + 1, 0, new Array<string>(width).fill(''));
  const formatted = formatTableRows(rows.map((r) => ['', ...r, '']));
  const change = { from: block.start, to: block.end, insert: formatted.join('\n') };
  return edit(input.text, change, rowStart(block, formatted, block.caretRow + 1) + 2);
}

// Continuations of Enter, first match wins (tested on the untrimmed line prefix).
const ENTER_RULES: ReadonlyArray<[RegExp, string]> = [
  [/^(>>> |> > > )/, '   \n>>> '],
  [/^(>>|> >)/, '   \n>> '],
  [/^> /, '   \n> '],
  [/^- - - /, '\n- - - '],
  [/^- - /, '\n- - '],
  [/^- /, '\n- '],
];

function enter(input: KeyInput): KeyEdit {
  const { text, selectionStart } = input;
  const prefix = text.slice(lineStartAt(text, selectionStart), selectionStart);
  const trimmed = prefix.trim();
  if (trimmed.startsWith('|') && trimmed.endsWith('|') && countPipes(trimmed) >= 2) {
    return newTableRow(input);
  }
  const match = ENTER_RULES.find(([re]) => re.test(prefix));
  return replaceSelection(input, match ? match[1] : '\n');
}

// "|" on a table line: insert it at the selection start (the selection is kept) and re-format.
function pipe(input: KeyInput): KeyEdit | null {
  const { text, selectionStart } = input;
  const lineStart = lineStartAt(text, selectionStart);
  if (!isTableLine(text.slice(lineStart, lineEndAt(text, selectionStart)))) return null;
  const m = countPipes(text.slice(lineStart, selectionStart));
  // The typed pipe keeps the caret's line a table line, so the block is the same with it.
  const block = tableBlockAround(text, selectionStart);
  const at = selectionStart - lineStart;
  const caretLine = block.lines[block.caretRow];
  block.lines[block.caretRow] = caretLine.slice(0, at) + '|' + caretLine.slice(at);
  const formatted = formatTableRows(block.lines.map((line) => line.split('|')));
  const row = formatted[block.caretRow];
  let pipeAt = -1;
  for (let k = 0; k <= m; k++) pipeAt = row.indexOf('|', pipeAt + 1);
  const change = { from: block.start, to: block.end, insert: formatted.join('\n') };
  return edit(text, change, rowStart(block, formatted, block.caretRow) + pipeAt + 1);
}

// Caret into the cell that a pipe at `p` opens: past the pipe and the cell's leading space,
// or just past the pipe when it ends its line.
function cellAfterPipe(p: number, lineEnd: number): number {
  return p + 1 === lineEnd ? p + 1 : p + 2;
}

function tab(input: KeyInput): KeyEdit {
  const { text, selectionStart } = input;
  const lineStart = lineStartAt(text, selectionStart);
  const lineEnd = lineEndAt(text, selectionStart);
  const line = text.slice(lineStart, lineEnd);
  if (!isTableLine(line) || countPipes(line) < 2) return replaceSelection(input, '    ');
  const p = text.indexOf('|', selectionStart);
  if (p >= 0 && p < lineEnd) return { text, change: null, caret: cellAfterPipe(p, lineEnd) };
  if (lineEnd >= text.length) return { text, change: null, caret: null };
  const nextStart = lineEnd + 1;
  const nextEnd = lineEndAt(text, nextStart);
  const next = text.slice(nextStart, nextEnd);
  if (!isTableLine(next)) return replaceSelection(input, '    ');
  return { text, change: null, caret: cellAfterPipe(nextStart + next.indexOf('|'), nextEnd) };
}

/**
 * What the editor pane does with a key: an edit it performs itself, or null when the key is
 * left to the text area (other keys, a pipe off a table line, anything while composing).
 */
export function handleEditorKey(input: KeyInput): KeyEdit | null {
  if (input.isComposing) return null;
  switch (input.key) {
    case 'Enter':
      return enter(input);
    case 'Tab':
      return tab(input);
    case '|':
      return pipe(input);
    default:
      return null;
  }
}
