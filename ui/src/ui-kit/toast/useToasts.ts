import { useCallback, useRef, useState } from 'react';
import type { ShowToast, ToastEntry, ToastType } from './types';

/** The root component's toast list: arrival order, no upper bound, equal messages kept apart. */
export function useToasts() {
  const [toasts, setToasts] = useState<ToastEntry[]>([]);
  const counter = useRef(0);

  const showToast: ShowToast = useCallback((message: string, type: ToastType = 'info') => {
    counter.current += 1;
    const entry: ToastEntry = { id: counter.current, message, type };
    setToasts((list) => [...list, entry]);
  }, []);

  // Removing an id that is already gone changes nothing.
  const removeToast = useCallback((id: number) => {
    setToasts((list) => (list.some((t) => t.id === id) ? list.filter((t) => t.id !== id) : list));
  }, []);

  const clearToasts = useCallback(() => setToasts([]), []);

  return { toasts, showToast, removeToast, clearToasts };
}
