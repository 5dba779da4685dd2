import { useEffect, type RefObject } from 'react';

export type TextareaRef = RefObject<HTMLTextAreaElement | null>;
export type CursorRef = RefObject<number>;
export type SetText = (text: string) => void;

/**
 * Runs `step` on a 0 ms timer, after the framework has committed the new text and the root has
 * restored the caret; does nothing when the text area is gone by then (the view changed).
 */
export function onNextTick(textareaRef: TextareaRef, step: (textarea: HTMLTextAreaElement) => void): void {
  setTimeout(() => {
    const textarea = textareaRef.current;
    if (textarea) step(textarea);
  }, 0);
}

/**
 * The root's caret restore for the pane: after every change of the text or of the undo index,
 * collapse the selection at the caret reference and give the text area the focus.
 */
export function useCaretRestore(
  textareaRef: TextareaRef,
  cursorPositionRef: CursorRef,
  editorContent: string,
  historyIndex: number,
): void {
  useEffect(() => {
    const textarea = textareaRef.current;
    if (!textarea) return;
    const caret = cursorPositionRef.current;
    // Both steps are skipped when already so: on a large document each one costs a layout.
    if (textarea.selectionStart !== caret || textarea.selectionEnd !== caret) {
      textarea.setSelectionRange(caret, caret);
    }
    if (document.activeElement !== textarea) textarea.focus();
  }, [editorContent, historyIndex, textareaRef, cursorPositionRef]);
}
