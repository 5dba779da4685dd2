export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface ToastEntry {
  id: number;
  /** Shown as plain text. */
  message: string;
  type: ToastType;
  /** The operation it tells of: a later notice of the same operation takes its place. */
  operation?: string;
}

export type ShowToast = (message: string, type?: ToastType) => void;
