// Closing a panel on a press outside it: a mouse press on the page that lands neither in the panel
// nor on anything `kept` accepts (a question drawn over the panel, the button that toggles it)
// calls `onOutside`.
import { useEffect, useRef, type RefObject } from 'react';

export function usePressOutside(panel: RefObject<HTMLElement | null>, onOutside: () => void, kept?: (target: Element) => boolean): void {
  // Read at the press, so a new function at each drawing needs no new subscription.
  const keptNow = useRef(kept);
  keptNow.current = kept;
  useEffect(() => {
    const down = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!panel.current || !target || panel.current.contains(target)) return;
      if (keptNow.current?.(target)) return;
      onOutside();
    };
    document.addEventListener('mousedown', down);
    return () => document.removeEventListener('mousedown', down);
  }, [panel, onOutside]);
}
