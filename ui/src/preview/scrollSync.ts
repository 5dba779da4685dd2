import { useEffect, useRef, type RefObject } from 'react';
import { editorScrollElement } from '../editor';
import { oncePerFrame } from '../platform';

export const EDITOR_ID = 'editor-textarea';

/** Where the preview stands when it is at the same relative height as the editor; null when the
 * editor cannot scroll. */
function target(editor: HTMLElement | null, preview: HTMLElement | null): number | null {
  if (!editor || !preview || !preview.isConnected) return null;
  const editorRange = editor.scrollHeight - editor.clientHeight;
  if (editorRange <= 0) return null;
  const ratio = editor.scrollTop / editorRange;
  return ratio * (preview.scrollHeight - preview.clientHeight);
}

/**
 * Per preview: renders at once what a view at `top` would show where it is not rendered yet, so
 * that the preview is scrolled onto rendered text; true when anything changed (the target may
 * then have moved).
 */
export const viewPreparers = new WeakMap<HTMLElement, (top: number) => boolean>();

/**
 * Puts the preview at the same relative height as the editor; the editor never moves. With
 * `prepare`, what the view will show is rendered first (not from within a render of the preview).
 */
export function syncScroll(editor: HTMLElement | null, preview: HTMLElement | null, prepare = false): void {
  let top = target(editor, preview);
  if (top === null) return;
  const show = prepare ? viewPreparers.get(preview!) : undefined;
  for (let round = 0; show && round < 3 && show(top); round++) top = target(editor, preview) ?? top;
  preview!.scrollTop = top;
}

const pageEditor = () => editorScrollElement(document.getElementById(EDITOR_ID));

/** Whether the preview stands where the editor puts it (it was not scrolled by itself since). */
export function followsEditor(preview: HTMLElement): boolean {
  const top = target(pageEditor(), preview);
  return top !== null && Math.abs(preview.scrollTop - top) <= 2;
}

/** Puts the preview where the editor of the page puts it. */
export function syncPreview(preview: HTMLElement): void {
  syncScroll(pageEditor(), preview);
}

// Changes of the preview whose position was already settled by whoever made them.
const handled = new WeakSet<HTMLElement>();

/** The preview's last change was placed already: the next change seen does not sync again. */
export function layoutHandled(preview: HTMLElement): void {
  handled.add(preview);
  // Seen by the observer's callback (a microtask) before this runs, if it is there to see it.
  setTimeout(() => handled.delete(preview));
}

const SETTLE_MS = 100;

/** What the preview's place follows: the scroll and the sizes of the editor and of the preview. */
const placing = (editor: HTMLElement | null, preview: HTMLElement | null) =>
  editor && preview
    ? `${editor.scrollTop} ${editor.scrollHeight} ${editor.clientHeight} ${preview.scrollTop} ${preview.scrollHeight} ${preview.clientHeight}`
    : '';

/**
 * One-way scroll synchronisation, set up again whenever the text changes: once shortly after,
 * shortly after every change inside the preview (diagrams and images change its height), and
 * in the next frame after a scroll, click or key release in the editor (the frame that shows
 * them: a burst of keys lays the page out once, when it is drawn, not once per key).
 */
export function useScrollSync(previewRef: RefObject<HTMLElement | null>, text: string): void {
  // The places and sizes the preview was last put in line with: a frame that finds them all as
  // they were (a key that neither scrolled nor grew anything) leaves the preview where it is.
  const placedAt = useRef('');
  useEffect(() => {
    const step = () => {
      syncScroll(pageEditor(), previewRef.current, true);
      placedAt.current = placing(pageEditor(), previewRef.current);
    };
    const timers = new Set<number>();
    const later = () => {
      const id = window.setTimeout(() => {
        timers.delete(id);
        step();
      }, SETTLE_MS);
      timers.add(id);
    };
    later();
    const preview = previewRef.current;
    // Runs rendered as they come near keep the view themselves: a preview scrolled by hand stays.
    const observer = new MutationObserver(() => {
      if (!preview || !handled.delete(preview)) later();
    });
    if (preview) observer.observe(preview, { childList: true, subtree: true, attributes: true });
    const editor = pageEditor();
    const frame = oncePerFrame(() => {
      if (placing(pageEditor(), previewRef.current) !== placedAt.current) step();
    });
    const events = ['scroll', 'click', 'keyup'] as const;
    for (const name of events) editor?.addEventListener(name, frame.request);
    return () => {
      for (const id of timers) window.clearTimeout(id);
      frame.cancel();
      observer.disconnect();
      for (const name of events) editor?.removeEventListener(name, frame.request);
    };
  }, [previewRef, text]);
}
