// The document's undo history. The root component owns the list and the index; these functions
// take them (and their setters) as arguments, and `useEditHistory` bundles them for the root.
import { useEffect, useState } from 'react';
import type { CursorRef, SetText } from './caret';

export interface HistoryEntry {
  content: string;
  cursorPosition: number;
}

/**
 * Upper bound of the whole history, in UTF-16 code units of snapshot text plus a small charge
 * per snapshot. When a new snapshot would pass it the oldest snapshots are dropped, so a long
 * session on a large document cannot exhaust memory. The newest snapshot is always kept.
 */
export const HISTORY_MAX_UNITS = 32 * 1024 * 1024;
const ENTRY_CHARGE = 64;

function cost(entry: HistoryEntry): number {
  return entry.content.length + ENTRY_CHARGE;
}

/** Pure step of `addToHistory`: drop the redo branch, append, then drop the oldest over the cap. */
export function pushHistory(
  history: readonly HistoryEntry[],
  index: number,
  entry: HistoryEntry,
  maxUnits: number = HISTORY_MAX_UNITS,
): { history: HistoryEntry[]; index: number } {
  // A history that is not a list (nothing recorded yet, or a bad value) starts afresh.
  const kept = Array.isArray(history) ? history.slice(0, index + 1) : [];
  kept.push(entry);
  let total = 0;
  let first = kept.length - 1;
  total += cost(kept[first]);
  while (first > 0 && total + cost(kept[first - 1]) <= maxUnits) {
    first -= 1;
    total += cost(kept[first]);
  }
  const next = first > 0 ? kept.slice(first) : kept;
  return { history: next, index: next.length - 1 };
}

export function addToHistory(
  content: string,
  cursorPosition: number,
  history: readonly HistoryEntry[],
  index: number,
  setHistory: (history: HistoryEntry[]) => void,
  setIndex: (index: number) => void,
): void {
  const next = pushHistory(history, index, { content, cursorPosition });
  setHistory(next.history);
  setIndex(next.index);
}

export const canUndo = (index: number): boolean => index > 0;
export const canRedo = (index: number, length: number): boolean => index < length - 1;

export type HistoryMove = (
  index: number,
  history: readonly HistoryEntry[],
  setIndex: (index: number) => void,
  setContent: SetText,
  cursorRef: CursorRef,
) => void;

// Shows the neighbouring snapshot in the direction `delta`; nothing at either end.
const move =
  (delta: -1 | 1): HistoryMove =>
  (index, history, setIndex, setContent, cursorRef) => {
    const to = index + delta;
    if (delta < 0 ? !canUndo(index) : !canRedo(index, history.length)) return;
    const entry = history[to];
    cursorRef.current = entry.cursorPosition;
    setIndex(to);
    setContent(entry.content);
  };

export const handleUndo: HistoryMove = move(-1);
export const handleRedo: HistoryMove = move(1);

/** New File: the document becomes empty; the change is recorded like any other. */
export function handleClear(setContent: SetText): void {
  setContent('');
}

/**
 * The root's history state with its recording rule: after every change of the text that differs
 * from the snapshot at the index, the text and the caret reference's value are recorded.
 */
export function useEditHistory(editorContent: string, setEditorContent: SetText, cursorPositionRef: CursorRef) {
  const [editHistory, setEditHistory] = useState<HistoryEntry[]>([]);
  const [historyIndex, setHistoryIndex] = useState(-1);

  useEffect(() => {
    if (editHistory[historyIndex]?.content === editorContent) return;
    addToHistory(editorContent, cursorPositionRef.current, editHistory, historyIndex, setEditHistory, setHistoryIndex);
    // Recording follows the text only; the list and index are read as of this render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editorContent]);

  return {
    editHistory,
    historyIndex,
    setEditHistory,
    setHistoryIndex,
    canUndo: canUndo(historyIndex),
    canRedo: canRedo(historyIndex, editHistory.length),
    undo: () => handleUndo(historyIndex, editHistory, setHistoryIndex, setEditorContent, cursorPositionRef),
    redo: () => handleRedo(historyIndex, editHistory, setHistoryIndex, setEditorContent, cursorPositionRef),
    addToHistory: (content: string, cursorPosition: number) =>
      addToHistory(content, cursorPosition, editHistory, historyIndex, setEditHistory, setHistoryIndex),
  };
}
