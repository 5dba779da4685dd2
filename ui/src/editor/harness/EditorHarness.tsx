// The editor pane on its own application state, for the pane's tests and the benchmark pages: the
// same <EditorPane> the root mounts, with an Undo button and the number of recorded snapshots.
import { useLayoutEffect, useMemo, useReducer, type Ref } from 'react';
import { TestRoot, createAppStore, useAppActions, useAppState, type AppStore } from '../../app';
import { EditorPane, type EditorPaneHandle } from '../EditorPane';

function HistoryControls({ count }: { count: () => number }) {
  const canUndo = useAppState((s) => s.canUndo);
  useAppState((s) => s.text); // the count follows the text
  const [, recount] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(recount, []); // the pane's handle is there once it has mounted
  const app = useAppActions();
  return (
    <>
      <button type="button" id="harness-undo" disabled={!canUndo} onClick={app.undo}>
        undo
      </button>
      <output id="harness-history">{count()}</output>
    </>
  );
}

export interface EditorHarnessProps {
  initialText?: string;
  store?: AppStore;
  handleRef?: Ref<EditorPaneHandle>;
  isEditFull?: boolean;
}

export function EditorHarness({ initialText = '', store, handleRef, isEditFull = false }: EditorHarnessProps) {
  const appStore = useMemo(() => store ?? createAppStore({ text: initialText }), [store, initialText]);
  const handle = useMemo(() => ({ current: null as EditorPaneHandle | null }), []);
  const setHandle = (value: EditorPaneHandle | null) => {
    handle.current = value;
    if (typeof handleRef === 'function') handleRef(value);
    else if (handleRef) (handleRef as { current: EditorPaneHandle | null }).current = value;
  };
  return (
    <TestRoot store={appStore}>
      <div className="editor-preview-container-parallel">
        <EditorPane isEditFull={isEditFull} handleRef={setHandle} />
      </div>
      <HistoryControls count={() => handle.current?.session().history.entries.length ?? 0} />
    </TestRoot>
  );
}
