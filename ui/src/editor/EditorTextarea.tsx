import { memo, type ChangeEvent, type KeyboardEvent, type MouseEvent } from 'react';
import { onNextTick, type CursorRef, type SetText, type TextareaRef } from './caret';
import { handleEditorKey } from './keyHandling';

export interface EditorTextareaProps {
  textareaRef: TextareaRef;
  editorContent: string;
  handleChange: (event: ChangeEvent<HTMLTextAreaElement>) => void;
  handleContextMenu: (event: MouseEvent<HTMLTextAreaElement>) => void;
  isEditFull: boolean;
  setEditorContent: SetText;
  cursorPositionRef: CursorRef;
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
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const textarea = event.currentTarget;
    const native = event.nativeEvent;
    const edit = handleEditorKey({
      text: editorContent,
      selectionStart: textarea.selectionStart,
      selectionEnd: textarea.selectionEnd,
      key: event.key,
      // 229: the key went to an input method (reported so by some engines instead of the flag)
      isComposing: native.isComposing || native.keyCode === 229,
    });
    if (!edit) return;
    event.preventDefault();
    if (edit.text !== editorContent) setEditorContent(edit.text);
    const caret = edit.caret;
    if (caret === null) return;
    onNextTick(textareaRef, (current) => {
      if (current.value !== edit.text) current.value = edit.text;
      cursorPositionRef.current = caret;
      current.setSelectionRange(caret, caret);
    });
  };

  return (
    <textarea
      id="editor-textarea"
      ref={textareaRef}
      className={isEditFull ? 'textarea-horizontal-full' : 'textarea-parallel'}
      value={editorContent}
      onChange={handleChange}
      onContextMenu={handleContextMenu}
      onKeyDown={onKeyDown}
    />
  );
}

export const EditorTextarea = memo(EditorTextareaPane);
