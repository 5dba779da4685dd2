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
  duration?: number;
}

export function Toast({ message, type, onClose, duration = 4000 }: ToastProps) {
  // The timer belongs to the toast: it starts once when the toast is shown and is not
  // restarted when the parent re-renders with a new onClose.
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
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
