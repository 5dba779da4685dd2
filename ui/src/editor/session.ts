// The editor session: the text, the selection and the undo history, with edit commands as pure
// functions from the text and selection to a change. The pane applies a command's change to its
// editing surface; the history records the text after every change.
import { EMPTY_HISTORY, recordChange, stepHistory, type EditHistory } from './history';
import { handleEditorKey, type TextChange } from './keyHandling';

/** UTF-16 offsets into the text; start <= end. */
export interface TextSelection {
  start: number;
  end: number;
}

export interface EditorSession {
  text: string;
  selection: TextSelection;
  history: EditHistory;
}

/** What a command does: a change of the text (none when only the caret moves) and the new selection. */
export interface Edit {
  change: TextChange | null;
  selection: TextSelection;
}

/** A command; null when it does not apply (the key or action is left to the surface). */
export type EditCommand = (state: Pick<EditorSession, 'text' | 'selection'>) => Edit | null;

export const caretAt = (offset: number): TextSelection => ({ start: offset, end: offset });

/** A session whose history starts at `text`: nothing to undo yet. */
export function newSession(text = '', caret = 0): EditorSession {
  return { text, selection: caretAt(caret), history: recordChange(EMPTY_HISTORY, text, caret) };
}

export function applyChange(text: string, change: TextChange | null): string {
  return change ? text.slice(0, change.from) + change.insert + text.slice(change.to) : text;
}

/** The session after `edit`: new text and selection, the change recorded in the history. */
export function applyEdit(session: EditorSession, edit: Edit): EditorSession {
  const text = applyChange(session.text, edit.change);
  const history = text === session.text ? session.history : recordChange(session.history, text, edit.selection.start);
  return { text, selection: edit.selection, history };
}

/** Runs a command on the session; null when it does not apply. */
export function runCommand(session: EditorSession, command: EditCommand): EditorSession | null {
  const edit = command(session);
  return edit ? applyEdit(session, edit) : null;
}

/** The key handling of tables, quotes and lists as a command. */
export function keyCommand(key: string, isComposing = false): EditCommand {
  return ({ text, selection }) => {
    const edit = handleEditorKey({ text, selectionStart: selection.start, selectionEnd: selection.end, key, isComposing });
    if (!edit) return null;
    return { change: edit.change, selection: edit.caret === null ? selection : caretAt(edit.caret) };
  };
}

/** Undo (-1) or Redo (+1) through the snapshots: the snapshot's text with its caret, or null at either end. */
export function stepSession(session: EditorSession, delta: -1 | 1): EditorSession | null {
  const step = stepHistory(session.history, delta);
  if (!step) return null;
  return { text: step.entry.content, selection: caretAt(step.entry.cursorPosition), history: step.history };
}
