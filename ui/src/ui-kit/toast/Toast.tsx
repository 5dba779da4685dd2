import { useEffect, useRef } from 'react';
import './toast.css';

const ICONS: Record<string, string> = {
  success: '✓',
  error: '✕',
  warning: '⚠',
  info: 'ℹ',
};

export interface ToastProps {
  message: string;
  /** One of the four toast types; any other value gets the common look and no icon. */
  type: string;
  onClose: () => void;
  /** How long it stays, in ms; null: until it is closed. Unless given, `toastDuration` of its type. */
  duration?: number | null;
}

/**
 * An error stays until the user closes it: what went wrong (often with a path or a reason) is
 * read at the user's pace. Every other notice closes itself after 4 s.
 */
export const toastDuration = (type: string): number | null => (type === 'error' ? null : 4000);

export function Toast({ message, type, onClose, duration = toastDuration(type) }: ToastProps) {
  // The timer belongs to the toast: it starts once when the toast is shown and is not
  // restarted when the parent re-renders with a new onClose.
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (duration === null) return undefined;
    const timer = setTimeout(() => onCloseRef.current(), duration);
    return () => clearTimeout(timer);
  }, [duration]);

  const icon = Object.prototype.hasOwnProperty.call(ICONS, type) ? ICONS[type] : null;

  return (
    <div className={`toast toast-${type}`} role="status" onClick={() => onCloseRef.current()}>
      {icon !== null && <span className="toast-icon">{icon}</span>}
      <span className="toast-message">{message}</span>
      <button
        type="button"
        className="toast-close"
        aria-label="Close"
        onClick={(event) => {
          event.stopPropagation();
          onCloseRef.current();
        }}
      >
        ×
      </button>
    </div>
  );
}
