// Formatting inserters behind the tiles of the Formatting and Insert dialogs. Each replaces the
// selection and leaves the caret just after what it inserted (through the root's caret restore).
import type { Dispatch, SetStateAction } from 'react';
import { onNextTick, type CursorRef, type SetText, type TextareaRef } from './caret';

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

/** Pure step: the new text and the caret just after the inserted text. */
export function applyInsertion(text: string, start: number, end: number, kind: InsertionKind) {
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  const inserted = formatInsertion(kind, text.slice(from, to));
  return { text: text.slice(0, from) + inserted + text.slice(to), caret: from + inserted.length };
}

export type Inserter = (
  textareaRef: TextareaRef,
  editorContent: string,
  setEditorContent: SetText,
  cursorPositionRef: CursorRef,
) => void;

export type HeadingInserter = (
  textareaRef: TextareaRef,
  editorContent: string,
  setEditorContent: SetText,
  cursorPositionRef: CursorRef,
  selectionStart: number | null,
  selectionEnd: number | null,
) => void;

function insertRange(
  kind: InsertionKind,
  editorContent: string,
  setEditorContent: SetText,
  cursorPositionRef: CursorRef,
  start: number,
  end: number,
): void {
  const next = applyInsertion(editorContent, start, end, kind);
  cursorPositionRef.current = next.caret;
  setEditorContent(next.text);
}

// Acts on the text area's own selection.
function atSelection(kind: InsertionKind): Inserter {
  return (textareaRef, editorContent, setEditorContent, cursorPositionRef) => {
    const textarea = textareaRef.current;
    if (!textarea) return;
    insertRange(kind, editorContent, setEditorContent, cursorPositionRef, textarea.selectionStart, textarea.selectionEnd);
  };
}

// Acts on the selection cached before the dialog opened; nothing while either end is unknown.
function atCachedSelection(kind: InsertionKind): HeadingInserter {
  return (textareaRef, editorContent, setEditorContent, cursorPositionRef, selectionStart, selectionEnd) => {
    if (!textareaRef.current || selectionStart === null || selectionEnd === null) return;
    insertRange(kind, editorContent, setEditorContent, cursorPositionRef, selectionStart, selectionEnd);
  };
}

const bold = atSelection('bold');
// The selected text itself is never logged: it may come from a decrypted document.
export const insertBold: Inserter = (textareaRef, editorContent, setEditorContent, cursorPositionRef) => {
  const textarea = textareaRef.current;
  if (textarea) {
    console.log('Selection start:', textarea.selectionStart);
    console.log('Selection end:', textarea.selectionEnd);
  }
  bold(textareaRef, editorContent, setEditorContent, cursorPositionRef);
};
export const insertItalic = atSelection('italic');
export const insertStrike = atSelection('strike');
export const insertCodeLine = atSelection('codeLine');
export const insertCodeBlock = atSelection('codeBlock');
export const insertHeading1 = atCachedSelection('heading1');
export const insertHeading2 = atCachedSelection('heading2');
export const insertHeading3 = atCachedSelection('heading3');
export const insertHeading4 = atCachedSelection('heading4');
export const insertHeading5 = atCachedSelection('heading5');
export const insertHeading6 = atCachedSelection('heading6');
export const insertIndent1 = atSelection('indent1');
export const insertIndent2 = atSelection('indent2');
export const insertList1 = atSelection('list1');
export const insertList2 = atSelection('list2');
export const insertRuler = atSelection('ruler');

/**
 * Ends the line with a hard break (two spaces replace the selection), then moves the caret to
 * the start of the following line, appending a line feed when there is none.
 */
export const insertNewLine: Inserter = (textareaRef, editorContent, setEditorContent, cursorPositionRef) => {
  const textarea = textareaRef.current;
  if (!textarea) return;
  const start = textarea.selectionStart;
  const text = editorContent.slice(0, start) + '  ' + editorContent.slice(textarea.selectionEnd);
  setEditorContent(text);
  onNextTick(textareaRef, (current) => {
    current.focus();
    const lineFeed = text.indexOf('\n', start + 2);
    let caret = lineFeed + 1;
    if (lineFeed < 0) {
      setEditorContent(text + '\n');
      caret = text.length + 1;
    }
    cursorPositionRef.current = caret;
    current.setSelectionRange(caret, caret);
  });
};

/** The Formatting dialog's plain-text switch: flips the preview mode, never the text. */
export function togglePlainTextPreview(setPlainTextPreview: Dispatch<SetStateAction<boolean>>): void {
  setPlainTextPreview((plain) => !plain);
}
