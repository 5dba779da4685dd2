// The editing area: the editor pane and the preview pane side by side (or one of them), laid out
// by the view mode. Only the two panes read the document text, so typing renders nothing else.
import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent, type MouseEvent } from 'react';
import {
  EditorContextMenu,
  EditorTextarea,
  HIDDEN_CONTEXT_MENU,
  openEditorContextMenu,
  useCaretRestore,
  useEditHistory,
  type CachedSelection,
  type ContextMenuState,
} from '../editor';
import { MarkdownPreview, createDiagramRenderer } from '../preview';
import { useAppActions, useAppState } from './hooks';
import { containerClass, editorPaneClass, previewPaneClass } from './viewMode';

const ignore = () => {};

// The editor's wiring: the undo history, the caret restore, the context menu, and the port through
// which the rest of the interface inserts text and undoes. It stays mounted in every view mode so
// the history survives the preview-only view; the text area itself is drawn only when shown.
function EditorHost({ shown, isEditFull }: { shown: boolean; isEditFull: boolean }) {
  const text = useAppState((s) => s.text);
  const app = useAppActions();
  const cursorPositionRef = useRef(0);
  const textareaRef = useRef<HTMLTextAreaElement | null>(null);
  const [contextMenu, setContextMenu] = useState<ContextMenuState>(HIDDEN_CONTEXT_MENU);
  const [menuSelection, setMenuSelection] = useState<CachedSelection | null>(null);
  const history = useEditHistory(text, app.setText, cursorPositionRef);
  useCaretRestore(textareaRef, cursorPositionRef, text, history.historyIndex);

  useEffect(() => app.setHistoryFlags(history.canUndo, history.canRedo), [app, history.canUndo, history.canRedo]);

  const latestHistory = useRef(history);
  latestHistory.current = history;
  useEffect(() => {
    app.setEditorPort({
      getSelection() {
        const ta = textareaRef.current;
        return ta ? { start: ta.selectionStart, end: ta.selectionEnd } : null;
      },
      replace(from, to, insert, caret) {
        const now = textareaRef.current?.value ?? '';
        cursorPositionRef.current = caret;
        app.setText(now.slice(0, from) + insert + now.slice(to));
      },
      undo: () => latestHistory.current.undo(),
      redo: () => latestHistory.current.redo(),
    });
    return () => app.setEditorPort(null);
  }, [app]);

  // A click outside the editor's text area hides the context menu.
  useEffect(() => {
    const onClick = (e: globalThis.MouseEvent) => {
      if (e.target !== textareaRef.current) setContextMenu((m) => (m.visible ? HIDDEN_CONTEXT_MENU : m));
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, []);

  const handleChange = useCallback(
    (e: ChangeEvent<HTMLTextAreaElement>) => {
      cursorPositionRef.current = e.target.selectionStart;
      app.textEdited(e.target.value);
    },
    [app],
  );
  const handleContextMenu = useCallback(
    (e: MouseEvent<HTMLTextAreaElement>) => openEditorContextMenu(e, textareaRef, setMenuSelection, setContextMenu),
    [],
  );

  return (
    <>
      {shown && (
        <EditorTextarea
          textareaRef={textareaRef}
          editorContent={text}
          handleChange={handleChange}
          handleContextMenu={handleContextMenu}
          isEditFull={isEditFull}
          setEditorContent={app.setText}
          cursorPositionRef={cursorPositionRef}
        />
      )}
      {contextMenu.visible && (
        <EditorContextMenu
          contextMenu={contextMenu}
          textareaRef={textareaRef}
          editorContent={text}
          setEditorContent={app.setText}
          cursorPositionRef={cursorPositionRef}
          setContextMenu={setContextMenu}
          setCachedSelection={setMenuSelection}
          setSelectionStart={ignore}
          setSelectionEnd={ignore}
          cachedSelection={menuSelection}
        />
      )}
    </>
  );
}

function PreviewHost({ isPreviewFull }: { isPreviewFull: boolean }) {
  const { text, plainTextPreview, path, folder } = useAppState((s) => ({
    text: s.text,
    plainTextPreview: s.plainTextPreview,
    path: s.file.path,
    folder: s.file.folderHandle,
  }));
  const { openExternalLink } = useAppActions();
  const previewRef = useRef<HTMLDivElement | null>(null);
  const initializeMermaid = useMemo(() => createDiagramRenderer(() => previewRef.current), []);
  // The preview calls the renderer after each change; only the cancel at the end is left here.
  useEffect(() => () => initializeMermaid.cancel(), [initializeMermaid]);
  const openLink = useCallback((url: string) => void openExternalLink(url), [openExternalLink]);
  return (
    <MarkdownPreview
      previewRef={previewRef}
      editorContent={text}
      isPreviewFull={isPreviewFull}
      initializeMermaid={initializeMermaid}
      plainTextPreview={plainTextPreview}
      currentFilePath={path}
      currentDirHandle={folder?.kind === 'directory' ? folder : null}
      openExternalLink={openLink}
    />
  );
}

export function Workspace() {
  const view = useAppState((s) => s.view);
  return (
    <div className={containerClass(view)}>
      <EditorHost shown={editorPaneClass(view) !== null} isEditFull={view.isEditFull} />
      {previewPaneClass(view) && <PreviewHost isPreviewFull={view.isPreviewFull} />}
    </div>
  );
}
