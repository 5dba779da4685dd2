import { LIVE_OVER_DIALOGS } from '../layers';
import { Toast } from './Toast';
import type { ToastEntry } from './types';
import './toast.css';

export interface ToastContainerProps {
  toasts: ToastEntry[];
  onRemove: (id: number) => void;
}

export function ToastContainer({ toasts, onRemove }: ToastContainerProps) {
  return (
    <div className="toast-container" {...{ [LIVE_OVER_DIALOGS]: '' }}>
      {toasts.map((toast) => (
        <Toast key={toast.id} message={toast.message} type={toast.type} onClose={() => onRemove(toast.id)} />
      ))}
    </div>
  );
}
