// The document's undo history behind the Undo and Redo buttons: one snapshot of the whole text per
// change, with the caret of that moment. The editor session holds the value; a snapshot's text
// never changes once recorded (older ones store it as a difference, see Snapshot).
import { detached } from '../platform/detached';

export interface HistoryEntry {
  content: string;
  cursorPosition: number;
}

/** An older snapshot's text as it differs from the next one's: that text with its middle replaced. */
interface Difference {
  /** Characters its text shares with the next one's at the start, and at the end. */
  head: number;
  tail: number;
  middle: string;
  next: Snapshot;
}

/** Snapshots whose text was made again from the next one's, kept until the next change. */
const madeAgain = new Set<Snapshot>();

/**
 * A recorded snapshot. The newest holds its text; once a newer one is recorded after it, it keeps
 * only how its text differs from that one's, and makes its text again when asked. A keystroke in
 * a large document then costs the history the few characters it changed, not a copy of the whole
 * text. The text a snapshot gives never changes.
 */
class Snapshot implements HistoryEntry {
  declare content: string;
  cursorPosition: number;
  readonly #length: number;
  #text: string | null;
  #difference: Difference | null = null;

  constructor(content: string, cursorPosition: number) {
    this.cursorPosition = cursorPosition;
    this.#text = content;
    this.#length = content.length;
    Object.defineProperty(this, 'content', { enumerable: true, get: () => this.text() });
  }

  /** The length of its text, which the cap counts as before. */
  get length(): number {
    return this.#length;
  }

  private text(): string {
    if (this.#text !== null) return this.#text;
    const { head, tail, middle, next } = this.#difference!;
    const after = next.text();
    this.#text = after.slice(0, head) + middle + after.slice(after.length - tail);
    madeAgain.add(this);
    return this.#text;
  }

  /** Keeps its text as it differs from the newer snapshot's. */
  before(newer: Snapshot): void {
    const text = this.text();
    const after = newer.text();
    const most = Math.min(text.length, after.length);
    const head = longestRun(most, (n) => text.slice(0, n) === after.slice(0, n));
    const tail = longestRun(most - head, (n) => text.slice(text.length - n) === after.slice(after.length - n));
    this.#difference = { head, tail, middle: detached(text.slice(head, text.length - tail)), next: newer };
    this.#text = null;
    madeAgain.delete(this);
  }

  /** Lets go of a text made again (Undo shows older snapshots); it is made again when asked. */
  forget(): void {
    if (this.#difference) this.#text = null;
  }
}

/**
 * The largest n up to `most` for which `same(n)` holds, `same` holding for every n up to some
 * point: found by halving with whole-run comparisons, which take a few passes of memory
 * comparison over a large text instead of a step per character.
 */
function longestRun(most: number, same: (n: number) => boolean): number {
  let low = 0;
  let high = most;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (same(mid)) low = mid;
    else high = mid - 1;
  }
  return low;
}

const snapshotOf = (entry: HistoryEntry) => (entry instanceof Snapshot ? entry : new Snapshot(entry.content, entry.cursorPosition));

/**
 * Upper bound of the whole history, in UTF-16 code units of snapshot text plus a small charge
 * per snapshot. When a new snapshot would pass it the oldest snapshots are dropped, so a long
 * session on a large document cannot exhaust memory. The newest snapshot is always kept.
 */
export const HISTORY_MAX_UNITS = 32 * 1024 * 1024;
const ENTRY_CHARGE = 64;

function cost(entry: HistoryEntry): number {
  return (entry instanceof Snapshot ? entry.length : entry.content.length) + ENTRY_CHARGE;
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
  const added = snapshotOf(entry);
  const previous = kept[kept.length - 1];
  for (const old of madeAgain) old.forget();
  madeAgain.clear();
  if (previous instanceof Snapshot) previous.before(added);
  kept.push(added);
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
