// Formatting inserters behind the tiles of the Formatting and Insert dialogs, as edit commands:
// each replaces the selection and leaves the caret just after what it inserted.
import type { CommandTarget } from './commands';
import type { EditCommand } from './session';

/** [inserted with an empty selection, text before the selection, text after it] */
type Wrap = readonly [empty: string, before: string, after: string];

const WRAPS = {
  bold: ['**Bold Text**', '**', '**'],
  italic: ['*Italic Text*', '*', '*'],
  strike: ['~~Strike Text~~', '~~', '~~'],
  codeLine: ['`Code Example!`', '`', '`'],
  codeBlock: ['```\nBlock Code Example!\n```', '```\n', '\n```'],
  heading1: ['# Header 1', '# ', ''],
  heading2: ['## Header 2', '## ', ''],
  heading3: ['### Header 3', '### ', ''],
  heading4: ['#### Header 4', '#### ', ''],
  heading5: ['##### Header 5', '##### ', ''],
  heading6: ['###### Header 6', '###### ', ''],
  indent1: ['> Indent 1', '> ', ''],
  indent2: ['>> Indent 2', '>> ', ''],
  list1: ['- List 1', '- ', ''],
  list2: ['- - List 2', '- - ', ''],
} as const satisfies Record<string, Wrap>;

export type InsertionKind = keyof typeof WRAPS | 'ruler';

/** The text that replaces `selected` for an inserter. The ruler drops the selection. */
export function formatInsertion(kind: InsertionKind, selected: string): string {
  if (kind === 'ruler') return '- - -';
  const [empty, before, after] = WRAPS[kind];
  return selected === '' ? empty : before + selected + after;
}

/** Replaces the selection by `insert`, caret just after it. */
export function replaceSelection(insert: string | ((selected: string) => string)): EditCommand {
  return ({ text, selection }) => {
    const from = Math.max(0, Math.min(selection.start, text.length));
    const to = Math.max(from, Math.min(selection.end, text.length));
    const inserted = typeof insert === 'string' ? insert : insert(text.slice(from, to));
    const caret = from + inserted.length;
    return { change: { from, to, insert: inserted }, selection: { start: caret, end: caret } };
  };
}

const inserter = (kind: InsertionKind): EditCommand => replaceSelection((selected) => formatInsertion(kind, selected));

export const insertBold = inserter('bold');
export const insertItalic = inserter('italic');
export const insertStrike = inserter('strike');
export const insertCodeLine = inserter('codeLine');
export const insertCodeBlock = inserter('codeBlock');
/** The heading inserters are run on the selection cached before their dialog opened. */
export const insertHeading1 = inserter('heading1');
export const insertHeading2 = inserter('heading2');
export const insertHeading3 = inserter('heading3');
export const insertHeading4 = inserter('heading4');
export const insertHeading5 = inserter('heading5');
export const insertHeading6 = inserter('heading6');
export const insertIndent1 = inserter('indent1');
export const insertIndent2 = inserter('indent2');
export const insertList1 = inserter('list1');
export const insertList2 = inserter('list2');
export const insertRuler = inserter('ruler');

/**
 * Ends the line with a hard break (two spaces replace the selection) and moves the caret to the
 * start of the following line, appending a line feed when there is none.
 */
export const insertNewLine: EditCommand = ({ text, selection }) => {
  const from = Math.max(0, Math.min(selection.start, text.length));
  const to = Math.max(from, Math.min(selection.end, text.length));
  const lineFeed = text.indexOf('\n', to);
  if (lineFeed >= 0) {
    const caret = lineFeed - (to - from) + 3;
    return { change: { from, to, insert: '  ' }, selection: { start: caret, end: caret } };
  }
  const insert = '  ' + text.slice(to) + '\n';
  const caret = from + insert.length;
  return { change: { from, to: text.length, insert }, selection: { start: caret, end: caret } };
};

/** The seventeen inserters by their dialog property, with the selection each acts on. */
export const INSERTERS = {
  onBold: [insertBold, 'live'],
  onItalic: [insertItalic, 'live'],
  onStrike: [insertStrike, 'live'],
  onCodeLine: [insertCodeLine, 'live'],
  onCodeBlock: [insertCodeBlock, 'live'],
  onInsertH1: [insertHeading1, 'cached'],
  onInsertH2: [insertHeading2, 'cached'],
  onInsertH3: [insertHeading3, 'cached'],
  onInsertH4: [insertHeading4, 'cached'],
  onInsertH5: [insertHeading5, 'cached'],
  onInsertH6: [insertHeading6, 'cached'],
  onIndent1: [insertIndent1, 'live'],
  onIndent2: [insertIndent2, 'live'],
  onList1: [insertList1, 'live'],
  onList2: [insertList2, 'live'],
  onRuler: [insertRuler, 'live'],
  onNewLine: [insertNewLine, 'live'],
} as const satisfies Record<string, readonly [EditCommand, CommandTarget]>;
