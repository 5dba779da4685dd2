export { EditorPane, type EditorPaneHandle, type EditorPaneProps } from './EditorPane';
export {
  EditorContextMenu,
  HIDDEN_CONTEXT_MENU,
  openEditorContextMenu,
  type CachedSelection,
  type ContextMenuState,
  type EditorContextMenuProps,
  type MenuTarget,
} from './EditorContextMenu';
export { runEditorCommand, useEditorCommand, type CommandTarget } from './commands';
export {
  applyEdit,
  caretAt,
  keyCommand,
  newSession,
  runCommand,
  stepSession,
  type Edit,
  type EditCommand,
  type EditorSession,
  type TextSelection,
} from './session';
export { handleEditorKey, type KeyEdit, type KeyInput, type TextChange } from './keyHandling';
export { formatTableRows, isSeparatorCell } from './tableFormat';
export {
  EMPTY_HISTORY,
  HISTORY_MAX_UNITS,
  canRedo,
  canUndo,
  pushHistory,
  recordChange,
  stepHistory,
  type EditHistory,
  type HistoryEntry,
} from './history';
export * from './inserters';
export { editorScrollElement } from './surface';
