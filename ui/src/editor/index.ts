export { EditorTextarea, type EditorTextareaProps } from './EditorTextarea';
export {
  EditorContextMenu,
  HIDDEN_CONTEXT_MENU,
  openEditorContextMenu,
  type CachedSelection,
  type ContextMenuState,
  type EditorContextMenuProps,
} from './EditorContextMenu';
export { handleEditorKey, type KeyEdit, type KeyInput, type TextChange } from './keyHandling';
export { formatTableRows, isSeparatorCell } from './tableFormat';
export {
  HISTORY_MAX_UNITS,
  addToHistory,
  canRedo,
  canUndo,
  handleClear,
  handleRedo,
  handleUndo,
  pushHistory,
  useEditHistory,
  type HistoryEntry,
  type HistoryMove,
} from './history';
export * from './inserters';
export { onNextTick, useCaretRestore, type CursorRef, type SetText, type TextareaRef } from './caret';
