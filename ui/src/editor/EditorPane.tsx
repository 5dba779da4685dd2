// The editor pane: the document's plain-text side. It owns the editor session (text, selection,
// undo snapshots), keeps the application state's text equal to what the surface shows after every
// change, runs the key handling and the commands of the rest of the interface, and draws the
// right-click menu. Typing renders no React component: the surface updates itself and the text
// reaches the application state directly.
import { EditorState } from '@codemirror/state';
import { EditorView, type ViewUpdate } from '@codemirror/view';
import { memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from 'react';
import { useAppStore, type AppState, type AppStore } from '../app';
import { EditorContextMenu, HIDDEN_CONTEXT_MENU, openEditorContextMenu, type ContextMenuState, type MenuTarget } from './EditorContextMenu';
import { canRedo, canUndo, recordChange } from './history';
import { runEditorCommand, type CommandTarget } from './commands';
import { applyEdit, caretAt, keyCommand, newSession, stepSession, type Edit, type EditCommand, type EditorSession, type TextSelection } from './session';
import { dispatchEdit, fromOutside, readSelection, setPaneClass, showText, surfaceExtensions } from './surface';

/** What the pane offers its owner beyond the application state's actions. */
export interface EditorPaneHandle {
  /** The session as it is now (the selection read live from the surface when it is shown). */
  session(): EditorSession;
  /** Runs a command on the live or the cached selection; false when it did not apply. */
  run(command: EditCommand, target?: CommandTarget): boolean;
  insertAtCursor(text: string): void;
  undo(): void;
  redo(): void;
  /** The editing surface, while shown. */
  view(): EditorView | null;
}

export interface EditorPaneProps {
  /** False in the preview-only view: the session stays, the surface goes. */
  shown?: boolean;
  isEditFull: boolean;
  handleRef?: Ref<EditorPaneHandle>;
}

/**
 * The surface's text after an update, made from the text before it (which the session holds) and
 * the update's changes: on a large document that costs a few slices instead of joining every line.
 */
function changedText(before: string, update: ViewUpdate): string {
  if (before.length !== update.startState.doc.length) return update.state.doc.toString();
  const parts: string[] = [];
  let at = 0;
  update.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    parts.push(before.slice(at, fromA), inserted.toString());
    at = toA;
  });
  parts.push(before.slice(at));
  return parts.join('');
}

function usePane(store: AppStore, shown: boolean, isEditFull: boolean) {
  const app = store.actions;
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const session = useRef<EditorSession>(null as unknown as EditorSession);
  if (!session.current) session.current = newSession(store.getState().text);
  const [contextMenu, setContextMenu] = useState<ContextMenuState>(HIDDEN_CONTEXT_MENU);
  const [menuSelection, setMenuSelection] = useState<TextSelection | null>(null);

  const publishHistory = useCallback(() => {
    const { index, entries } = session.current.history;
    app.setHistoryFlags(canUndo(index), canRedo(index, entries.length));
  }, [app]);

  const liveSelection = useCallback(
    (): TextSelection => (view.current ? readSelection(view.current) : session.current.selection),
    [],
  );

  // A change made on the surface (typing, a key the pane handled, its own undo, cut, paste, a
  // drop, an input method): the session and the application state take the surface's text.
  const onUpdate = useCallback(
    (update: ViewUpdate) => {
      if (!update.docChanged || update.transactions.some((tr) => tr.annotation(fromOutside))) return;
      const s = session.current;
      const text = changedText(s.text, update);
      const selection = readSelection(update.view);
      session.current = { text, selection, history: recordChange(s.history, text, selection.start) };
      publishHistory();
      app.textEdited(text);
    },
    [app, publishHistory],
  );

  /** Applies an edit: through the surface when shown, else to the session and the state directly. */
  const apply = useCallback(
    (edit: Edit, userEvent?: string) => {
      const v = view.current;
      if (v) {
        dispatchEdit(v, edit, userEvent);
        v.focus();
        return;
      }
      session.current = applyEdit(session.current, edit);
      publishHistory();
      app.textEdited(session.current.text);
    },
    [app, publishHistory],
  );

  // Shows a snapshot of the undo history: its text with its caret.
  const step = useCallback(
    (delta: -1 | 1) => {
      const next = stepSession(session.current, delta);
      if (!next) return;
      const old = session.current.text;
      session.current = next;
      if (view.current) {
        showText(view.current, old, next.text, next.selection.start);
        view.current.focus();
      }
      publishHistory();
      app.setText(next.text);
    },
    [app, publishHistory],
  );

  const onKey = useCallback(
    (v: EditorView, event: KeyboardEvent) => {
      // 229: the key went to an input method (reported so by some engines instead of the flag)
      const command = keyCommand(event.key, event.isComposing || event.keyCode === 229 || v.composing);
      const edit = command({ text: session.current.text, selection: readSelection(v) });
      if (!edit) return false;
      dispatchEdit(v, edit, 'input.type');
      return true;
    },
    [],
  );

  const onContextMenu = useCallback(
    (event: MouseEvent, v: EditorView) => openEditorContextMenu(event, readSelection(v), setMenuSelection, setContextMenu),
    [],
  );

  // The surface exists while the pane is shown; the session outlives it.
  const handlers = useRef({ onKey, onUpdate, onContextMenu });
  handlers.current = { onKey, onUpdate, onContextMenu };
  const isEditFullRef = useRef(isEditFull);
  isEditFullRef.current = isEditFull;
  /** A surface state of its own, with an empty history of the surface's own undo. */
  const surfaceState = useCallback(
    (text: string, caret: number) =>
      EditorState.create({
        doc: text,
        selection: { anchor: Math.min(caret, text.length) },
        extensions: surfaceExtensions(
          {
            onKey: (...a) => handlers.current.onKey(...a),
            onUpdate: (u) => handlers.current.onUpdate(u),
            onContextMenu: (...a) => handlers.current.onContextMenu(...a),
          },
          isEditFullRef.current,
        ),
      }),
    [],
  );
  useLayoutEffect(() => {
    if (!shown || !host.current) return;
    const s = session.current;
    const v = new EditorView({ parent: host.current, state: surfaceState(s.text, s.selection.start) });
    view.current = v;
    v.focus();
    return () => {
      session.current = { ...session.current, selection: readSelection(v) };
      view.current = null;
      v.destroy();
    };
  }, [shown, surfaceState]);

  useEffect(() => {
    if (view.current) setPaneClass(view.current, isEditFull);
  }, [isEditFull]);

  // A text set from outside. One that became the document (`loadText`: an opened file, New File,
  // a note...) starts the session and the surface afresh, so neither undo goes back past it; any
  // other (an insertion, a generator's output) is recorded like an edit. The surface shows it with
  // the caret collapsed at the last caret offset, and takes the focus.
  const loadsSeen = useRef(store.getState().documentLoads);
  useEffect(() => {
    publishHistory();
    const follow = ({ text, documentLoads }: AppState) => {
      const s = session.current;
      const caret = Math.min(s.selection.start, text.length);
      if (documentLoads !== loadsSeen.current) {
        loadsSeen.current = documentLoads;
        session.current = newSession(text, caret);
        view.current?.setState(surfaceState(text, caret));
      } else {
        if (text === s.text) return;
        session.current = { text, selection: caretAt(caret), history: recordChange(s.history, text, caret) };
        if (view.current) showText(view.current, s.text, text, caret);
      }
      publishHistory();
      view.current?.focus();
    };
    follow(store.getState());
    return store.subscribe((state, previous) => {
      if (state.text !== previous.text || state.documentLoads !== previous.documentLoads) follow(state);
    });
  }, [store, publishHistory, surfaceState]);

  // The rest of the interface reaches the editor through the application state's port.
  useEffect(() => {
    app.setEditorPort({
      getSelection: () => liveSelection(),
      replace: (from, to, insert, caret) => apply({ change: { from, to, insert }, selection: caretAt(caret) }),
      undo: () => step(-1),
      redo: () => step(1),
      focus: () => view.current?.focus(),
    });
    return () => app.setEditorPort(null);
  }, [app, liveSelection, apply, step]);

  const menuTarget = useMemo<MenuTarget>(
    () => ({
      text: () => session.current.text,
      selection: () => (view.current ? readSelection(view.current) : null),
      apply: (edit) => apply(edit),
      focus: () => view.current?.focus(),
      element: () => view.current?.contentDOM ?? null,
    }),
    [apply],
  );

  const handle = useMemo<EditorPaneHandle>(
    () => ({
      session: () => ({ ...session.current, selection: liveSelection() }),
      run: (command, target) => runEditorCommand(store, command, target),
      insertAtCursor: (text) => app.insertAtCursor(text),
      undo: () => step(-1),
      redo: () => step(1),
      view: () => view.current,
    }),
    [store, app, step, liveSelection],
  );

  return { host, contextMenu, setContextMenu, menuSelection, setMenuSelection, menuTarget, handle, app };
}

function EditorPaneView({ shown = true, isEditFull, handleRef }: EditorPaneProps) {
  const store = useAppStore();
  const pane = usePane(store, shown, isEditFull);
  useImperativeHandle(handleRef, () => pane.handle, [pane.handle]);
  const { app } = pane;
  return (
    <>
      {shown && <div ref={pane.host} style={{ display: 'contents' }} />}
      {pane.contextMenu.visible && (
        <EditorContextMenu
          contextMenu={pane.contextMenu}
          target={pane.menuTarget}
          setContextMenu={pane.setContextMenu}
          setCachedSelection={pane.setMenuSelection}
          onSelectAll={() => app.cacheSelection()}
          cachedSelection={pane.menuSelection}
        />
      )}
    </>
  );
}

/** The editor pane; memoised, and typing renders it not at all. */
export const EditorPane = memo(EditorPaneView);
