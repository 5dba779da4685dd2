import { LIVE_OVER_DIALOGS } from '../layers';
import { Toast } from './Toast';
import type { ToastEntry } from './types';
import './toast.css';

export interface ToastContainerProps {
  toasts: ToastEntry[];
  onRemove: (id: number) => void;
  /** Where the column starts, in px from the top of the window (below the bars); else the style sheet's place. */
  top?: number;
}

export function ToastContainer({ toasts, onRemove, top }: ToastContainerProps) {
  return (
    <div className="toast-container" style={top === undefined ? undefined : { top }} {...{ [LIVE_OVER_DIALOGS]: '' }}>
      {toasts.map((toast) => (
        <Toast key={toast.id} message={toast.message} type={toast.type} onClose={() => onRemove(toast.id)} />
      ))}
    </div>
  );
}
