import {
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  type ChangeEvent,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import { onNextTick, type CursorRef, type SetText, type TextareaRef } from './caret';
import { handleEditorKey, type TextChange } from './keyHandling';

export interface EditorTextareaProps {
  textareaRef: TextareaRef;
  editorContent: string;
  handleChange: (event: ChangeEvent<HTMLTextAreaElement>) => void;
  handleContextMenu: (event: MouseEvent<HTMLTextAreaElement>) => void;
  isEditFull: boolean;
  setEditorContent: SetText;
  cursorPositionRef: CursorRef;
}

// Narrows a change to the part that really differs, so the browser re-lays out as little as possible.
function narrow(old: string, { from, to, insert }: TextChange): TextChange {
  let head = 0;
  const limit = Math.min(to - from, insert.length);
  while (head < limit && old.charCodeAt(from + head) === insert.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < limit - head && old.charCodeAt(to - 1 - tail) === insert.charCodeAt(insert.length - 1 - tail)) {
    tail++;
  }
  return { from: from + head, to: to - tail, insert: insert.slice(head, insert.length - tail) };
}

// The input event of an edit the pane makes itself is not typed input: the root never sees it.
let applyingKeyEdit = false;
function swallowOwnInput(event: Event) {
  if (applyingKeyEdit) event.stopImmediatePropagation();
}

/**
 * Writes a key edit into the text area through the browser's editing command: on a large
 * document that re-lays out only around the change, and the browser's own undo keeps working.
 * Where the command is unavailable or did not produce the expected text, the whole value is set.
 */
function applyChange(textarea: HTMLTextAreaElement, old: string, change: TextChange, expected: string) {
  const { from, to, insert } = narrow(old, change);
  const value = textarea.value;
  let applied = false;
  if (typeof document.execCommand === 'function' && value.length === old.length && value.slice(from, to) === old.slice(from, to)) {
    textarea.setSelectionRange(from, to);
    applyingKeyEdit = true;
    try {
      applied = from === to && insert === '' ? true : document.execCommand(insert ? 'insertText' : 'delete', false, insert);
    } finally {
      applyingKeyEdit = false;
    }
    const now = textarea.value;
    applied &&= now.length === expected.length && now.slice(from, from + insert.length) === insert;
  }
  if (!applied) textarea.value = expected;
}

// The plain-text editing pane. It keeps no state: the text and caret belong to the root.
function EditorTextareaPane({
  textareaRef,
  editorContent,
  handleChange,
  handleContextMenu,
  isEditFull,
  setEditorContent,
  cursorPositionRef,
}: EditorTextareaProps) {
  // The text area shows `editorContent`; it is written only when it differs (every write of a
  // large value costs a full layout), so the element itself is not re-rendered on each change.
  useLayoutEffect(() => {
    const textarea = textareaRef.current;
    if (textarea && textarea.value !== editorContent) textarea.value = editorContent;
  }, [editorContent, textareaRef]);

  useLayoutEffect(() => {
    const textarea = textareaRef.current;
    textarea?.addEventListener('input', swallowOwnInput);
    return () => textarea?.removeEventListener('input', swallowOwnInput);
  }, [textareaRef]);

  // Key handlers work on the text as last rendered.
  const latest = useRef({ editorContent, setEditorContent, cursorPositionRef });
  useLayoutEffect(() => {
    latest.current = { editorContent, setEditorContent, cursorPositionRef };
  });

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLTextAreaElement>) => {
      const { editorContent: text, setEditorContent: setText, cursorPositionRef: cursorRef } = latest.current;
      const textarea = event.currentTarget;
      const native = event.nativeEvent;
      const edit = handleEditorKey({
        text,
        selectionStart: textarea.selectionStart,
        selectionEnd: textarea.selectionEnd,
        key: event.key,
        // 229: the key went to an input method (reported so by some engines instead of the flag)
        isComposing: native.isComposing || native.keyCode === 229,
      });
      if (!edit) return;
      event.preventDefault();
      if (edit.change) applyChange(textarea, text, edit.change, edit.text);
      const caret = edit.caret;
      if (caret !== null) {
        // Placed at once as well, so that the root's caret restore after the commit already puts
        // it here and a key typed before the timer runs lands in the right place.
        cursorRef.current = caret;
        textarea.setSelectionRange(caret, caret);
      }
      if (edit.change) setText(edit.text);
      if (caret === null) return;
      onNextTick(textareaRef, (current) => {
        if (latest.current.editorContent !== edit.text) return; // typed on since: leave the caret
        cursorRef.current = caret;
        current.setSelectionRange(caret, caret);
      });
    },
    [textareaRef],
  );

  return useMemo(
    () => (
      <textarea
        id="editor-textarea"
        ref={textareaRef}
        className={isEditFull ? 'textarea-horizontal-full' : 'textarea-parallel'}
        onChange={handleChange}
        onContextMenu={handleContextMenu}
        onKeyDown={onKeyDown}
        // The browser's spell checker re-scans around the caret on every selection change, a
        // frame or more per keystroke on a large document.
        spellCheck={false}
      />
    ),
    [textareaRef, isEditFull, handleChange, handleContextMenu, onKeyDown],
  );
}

export const EditorTextarea = memo(EditorTextareaPane);
