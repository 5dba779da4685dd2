// For tests: an application state with an editor stand-in.
import { createAppStore, type AppStore } from '../app';

/** A store whose editor holds `text` with the selection [start, end), cached as a toolbar would. */
export function storeWithEditor(text: string, start: number, end = start): AppStore & { caret: () => number } {
  const store = createAppStore({ text });
  let selection = { start, end };
  store.actions.setEditorPort({
    getSelection: () => selection,
    replace(from, to, insert, caret) {
      const doc = store.getState().text;
      store.actions.setText(doc.slice(0, from) + insert + doc.slice(to));
      selection = { start: caret, end: caret };
    },
    undo() {},
    redo() {},
  });
  store.actions.cacheSelection();
  return Object.assign(store, { caret: () => selection.start });
}
