// The top row stands on one line where the window is wide enough for it: where its buttons would
// wrap by a little (long labels in some languages), the row draws their labels a size smaller.
import { useLayoutEffect, type RefObject } from 'react';
import { oncePerFrame } from '../platform';

const TIGHT = 'menubar-tight';
const BUTTONS = ':scope > button, :scope > .dropdown-container > button';

/** Whether the row's buttons share one line (a button lifted under the pointer still counts). */
function oneLine(row: HTMLElement): boolean {
  const boxes = [...row.querySelectorAll<HTMLElement>(BUTTONS)].map((b) => b.getBoundingClientRect());
  return boxes.every((box) => Math.abs(box.top - boxes[0].top) < box.height / 2);
}

/** Draws the row tight only when that is what puts it on one line; the result depends on widths only. */
export function fitTopRow(row: HTMLElement): void {
  row.classList.remove(TIGHT);
  if (oneLine(row)) return;
  row.classList.add(TIGHT);
  if (!oneLine(row)) row.classList.remove(TIGHT);
}

/**
 * Keeps the row that holds `anchor` fitted as the window, the language (`labels`) or a button's
 * width changes. It is fitted before the first paint; later changes a frame after they happen.
 */
export function useTopRowFit(anchor: RefObject<HTMLElement | null>, labels: unknown): void {
  useLayoutEffect(() => {
    const row = anchor.current?.parentElement;
    if (!row) return;
    fitTopRow(row);
    if (typeof ResizeObserver === 'undefined') return;
    const frame = oncePerFrame(() => fitTopRow(row));
    const watch = new ResizeObserver(frame.request);
    watch.observe(row);
    for (const button of row.querySelectorAll<HTMLElement>(BUTTONS)) watch.observe(button);
    return () => {
      frame.cancel();
      watch.disconnect();
      row.classList.remove(TIGHT);
    };
  }, [anchor, labels]);
}
