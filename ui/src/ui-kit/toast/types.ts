export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface ToastEntry {
  id: number;
  /** Shown as plain text. */
  message: string;
  type: ToastType;
}

export type ShowToast = (message: string, type?: ToastType) => void;
