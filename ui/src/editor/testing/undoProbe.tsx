// The editor pane mounted on an application state, for the tests of the ways a text reaches the
// document: an edit typed into it, and how far back each of its two undo histories goes.
import { undo } from '@codemirror/commands';
import { act, render } from '@testing-library/react';
import { TestRoot, type AppStore } from '../../app';
import { EditorPane, type EditorPaneHandle } from '../EditorPane';

export interface UndoProbe {
  /** Types `text` at the end of the document, as the surface takes typed keys. */
  type(text: string): void;
  /**
   * Undoes as far as the surface's own undo (Ctrl+Z) goes, then as far as the toolbar's Undo goes;
   * the text shown after each, and whether the toolbar's Undo is still enabled.
   */
  undoAll(): { surface: string; toolbar: string; canUndo: boolean };
}

const LIMIT = 1000;

export function mountUndoProbe(store: AppStore): UndoProbe {
  const ref: { current: EditorPaneHandle | null } = { current: null };
  render(
    <TestRoot store={store}>
      <EditorPane isEditFull={false} handleRef={ref} />
    </TestRoot>,
  );
  const view = () => ref.current!.view()!;
  return {
    type: (text) =>
      act(() => {
        const end = view().state.doc.length;
        view().dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: 'input.type' });
      }),
    undoAll() {
      act(() => {
        for (let i = 0; i < LIMIT && undo(view()); i++);
      });
      const surface = view().state.doc.toString();
      act(() => {
        for (let i = 0; i < LIMIT && store.getState().canUndo; i++) store.actions.undo();
      });
      return { surface, toolbar: view().state.doc.toString(), canUndo: store.getState().canUndo };
    },
  };
}

/**
 * Mounts the pane on `store`, types an edit, runs `wayIn` (a way a text becomes the document), and
 * walks both histories back: right after it, and after one more edit typed into its text.
 */
export async function undoAfter(store: AppStore, wayIn: (store: AppStore) => Promise<unknown> | void) {
  const probe = mountUndoProbe(store);
  probe.type(', edited');
  store.actions.markSaved();
  await wayIn(store);
  const text = store.getState().text;
  const afterLoad = probe.undoAll();
  probe.type('!');
  return { text, afterLoad, afterEdit: probe.undoAll() };
}

/** What `undoAfter` gives when both histories start at `text`. */
export const startsAt = (text: string) => {
  const start = { surface: text, toolbar: text, canUndo: false };
  return { text, afterLoad: start, afterEdit: start };
};
