export { Toast, type ToastProps } from './Toast';
export { ToastContainer, type ToastContainerProps } from './ToastContainer';
export { useToasts } from './useToasts';
export type { ShowToast, ToastEntry, ToastType } from './types';
