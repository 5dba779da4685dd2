// A minimal stand-in for the root component's editor wiring, for the pane's tests and the
// keystroke benchmark page. The real root owns the same state and wires it the same way.
import { useCallback, useRef, useState, type ChangeEvent, type MouseEvent } from 'react';
import { useCaretRestore } from '../caret';
import {
  EditorContextMenu,
  HIDDEN_CONTEXT_MENU,
  openEditorContextMenu,
  type CachedSelection,
  type ContextMenuState,
} from '../EditorContextMenu';
import { EditorTextarea } from '../EditorTextarea';
import { useEditHistory } from '../history';

export function EditorHarness({ initialText = '' }: { initialText?: string }) {
  const [editorContent, setEditorContent] = useState(initialText);
  const cursorPositionRef = useRef(0);
  const textareaRef = useRef<HTMLTextAreaElement | null>(null);
  const [contextMenu, setContextMenu] = useState<ContextMenuState>(HIDDEN_CONTEXT_MENU);
  const [cachedSelection, setCachedSelection] = useState<CachedSelection | null>(null);
  const [, setSelectionStart] = useState<number | null>(null);
  const [, setSelectionEnd] = useState<number | null>(null);
  const history = useEditHistory(editorContent, setEditorContent, cursorPositionRef);
  useCaretRestore(textareaRef, cursorPositionRef, editorContent, history.historyIndex);

  const handleChange = useCallback((event: ChangeEvent<HTMLTextAreaElement>) => {
    cursorPositionRef.current = event.target.selectionStart;
    setEditorContent(event.target.value);
  }, []);
  const handleContextMenu = useCallback(
    (event: MouseEvent) => openEditorContextMenu(event, textareaRef, setCachedSelection, setContextMenu),
    [],
  );

  return (
    <>
      <EditorTextarea
        textareaRef={textareaRef}
        editorContent={editorContent}
        handleChange={handleChange}
        handleContextMenu={handleContextMenu}
        isEditFull={false}
        setEditorContent={setEditorContent}
        cursorPositionRef={cursorPositionRef}
      />
      <button type="button" id="harness-undo" disabled={!history.canUndo} onClick={history.undo}>
        undo
      </button>
      <output id="harness-history">{history.editHistory.length}</output>
      {contextMenu.visible && (
        <EditorContextMenu
          contextMenu={contextMenu}
          textareaRef={textareaRef}
          editorContent={editorContent}
          setEditorContent={setEditorContent}
          cursorPositionRef={cursorPositionRef}
          setContextMenu={setContextMenu}
          setCachedSelection={setCachedSelection}
          setSelectionStart={setSelectionStart}
          setSelectionEnd={setSelectionEnd}
          cachedSelection={cachedSelection}
        />
      )}
    </>
  );
}
