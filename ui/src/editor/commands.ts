// Running edit commands from outside the pane (dialogs, menus): on the document as the application
// state holds it, through the mounted editor when there is one.
import { useCallback } from 'react';
import { useAppStore, type AppStore } from '../app';
import { applyChange, type EditCommand } from './session';

/** Which selection a command acts on: the live one, or the one cached before a dialog opened. */
export type CommandTarget = 'live' | 'cached';

/**
 * Runs `command` on the live selection or on the cached one (then nothing happens while none is
 * cached). The change goes through the editor, which records it and leaves the caret where the
 * command puts it; false when the command did not apply.
 */
export function runEditorCommand(store: AppStore, command: EditCommand, target: CommandTarget = 'live'): boolean {
  const { text, cachedSelection } = store.getState();
  const port = store.editor();
  const selection = target === 'cached' ? cachedSelection : (port?.getSelection() ?? null);
  if (!selection) return false;
  const edit = command({ text, selection });
  if (!edit) return false;
  // A cached selection serves one command, as it serves one insertion.
  if (target === 'cached') store.setState({ cachedSelection: null });
  if (!edit.change) return true;
  const { from, to, insert } = edit.change;
  if (port) port.replace(from, to, insert, edit.selection.start);
  else store.actions.setText(applyChange(text, edit.change));
  return true;
}

/** `runEditorCommand` on the application state of the component. */
export function useEditorCommand(): (command: EditCommand, target?: CommandTarget) => boolean {
  const store = useAppStore();
  return useCallback((command, target) => runEditorCommand(store, command, target), [store]);
}
