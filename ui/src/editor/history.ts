// The document's undo history behind the Undo and Redo buttons: one snapshot of the whole text per
// change, with the caret of that moment. Pure functions; the editor session holds the value.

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

export const canUndo = (index: number): boolean => index > 0;
export const canRedo = (index: number, length: number): boolean => index < length - 1;

/** The snapshots and the index of the one that matches the shown text (-1: none yet). */
export interface EditHistory {
  entries: HistoryEntry[];
  index: number;
}

export const EMPTY_HISTORY: EditHistory = { entries: [], index: -1 };

/**
 * Records the text after a change with the caret of that moment, unless it equals the snapshot
 * at the index (a shown snapshot, or one recorded directly, is not recorded twice).
 */
export function recordChange(history: EditHistory, content: string, cursorPosition: number): EditHistory {
  if (history.entries[history.index]?.content === content) return history;
  const next = pushHistory(history.entries, history.index, { content, cursorPosition });
  return { entries: next.history, index: next.index };
}

/** The neighbouring snapshot in the direction `delta` (Undo -1, Redo +1); null at either end. */
export function stepHistory(history: EditHistory, delta: -1 | 1): { history: EditHistory; entry: HistoryEntry } | null {
  const { entries, index } = history;
  if (delta < 0 ? !canUndo(index) : !canRedo(index, entries.length)) return null;
  return { history: { entries, index: index + delta }, entry: entries[index + delta] };
}
