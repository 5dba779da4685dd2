// The roads by which a tile's text reaches the document.
import type { AppStore } from '../app';
import { runEditorCommand, type CommandTarget, type EditCommand } from '../editor';

type Store = Pick<AppStore, 'getState' | 'setState' | 'actions' | 'editor'>;

/** Tiles change the document only while the editing pane is on screen (not in preview-only view). */
export function editorShown(store: Store): boolean {
  return !store.getState().view.isPreviewFull && store.editor() !== null;
}

/** At the caret: replaces the selection cached when the dialog opened (else the live one). */
export function insertText(store: Store, text: string): void {
  if (!editorShown(store)) return;
  store.actions.insertAtCursor(text);
}

/** A diagram example: replaces the editor's selection as it is at the click, caret after it. */
export function insertDiagram(store: Store, text: string): void {
  const port = store.editor();
  if (!editorShown(store) || !port) return;
  const { text: doc, cachedSelection } = store.getState();
  const selection = port.getSelection() ?? cachedSelection ?? { start: doc.length, end: doc.length };
  const from = Math.max(0, Math.min(selection.start, doc.length));
  const to = Math.max(from, Math.min(selection.end, doc.length));
  store.setState({ cachedSelection: null });
  port.replace(from, to, text, from + text.length);
}

/** One of the editor's inserters, on the live selection or the one cached when the dialog opened. */
export function runInserter(store: Store, command: EditCommand, target: CommandTarget): void {
  if (!editorShown(store)) return;
  runEditorCommand(store as AppStore, command, target);
  if (target === 'live') store.setState({ cachedSelection: null });
}

/** Generated text goes at the very end of the document, in every view; the caret stays. */
export function appendText(store: Store, text: string): void {
  store.actions.setText(store.getState().text + text);
}
