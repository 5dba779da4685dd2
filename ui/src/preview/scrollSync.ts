import { useEffect, type RefObject } from 'react';
import { editorScrollElement } from '../editor';

export const EDITOR_ID = 'editor-textarea';

/** Puts the preview at the same relative height as the editor; the editor never moves. */
export function syncScroll(editor: HTMLElement | null, preview: HTMLElement | null): void {
  if (!editor || !preview || !preview.isConnected) return;
  const editorRange = editor.scrollHeight - editor.clientHeight;
  if (editorRange <= 0) return;
  const ratio = editor.scrollTop / editorRange;
  preview.scrollTop = ratio * (preview.scrollHeight - preview.clientHeight);
}

const SETTLE_MS = 100;

/**
 * One-way scroll synchronisation, set up again whenever the text changes: once shortly after,
 * shortly after every change inside the preview (diagrams and images change its height), and
 * at once on every scroll, click and key release in the editor.
 */
export function useScrollSync(previewRef: RefObject<HTMLElement | null>, text: string): void {
  useEffect(() => {
    const step = () => syncScroll(editorScrollElement(document.getElementById(EDITOR_ID)), previewRef.current);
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
    const observer = new MutationObserver(() => later());
    if (preview) observer.observe(preview, { childList: true, subtree: true, attributes: true });
    const editor = editorScrollElement(document.getElementById(EDITOR_ID));
    const events = ['scroll', 'click', 'keyup'] as const;
    for (const name of events) editor?.addEventListener(name, step);
    return () => {
      for (const id of timers) window.clearTimeout(id);
      observer.disconnect();
      for (const name of events) editor?.removeEventListener(name, step);
    };
  }, [previewRef, text]);
}
