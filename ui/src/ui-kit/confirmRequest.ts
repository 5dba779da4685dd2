// A request of the inline confirmation (`openConfirm`), apart from the dialog so that the
// application state can hold one without loading the dialog.
export interface ConfirmRequest {
  open: boolean;
  title: string;
  message: string;
  confirmLabel: string | null;
  cancelLabel: string | null;
  onConfirm: () => void | Promise<void>;
  onCancel?: () => void;
  /** Escape closes the question without an answer and runs this, where Cancel is itself a choice. */
  onDismiss?: () => void;
  /** A third choice, shown between cancel and confirm (for example "Discard"). */
  alternative?: { label: string; onSelect: () => void | Promise<void> };
}

export const CLOSED_CONFIRM: ConfirmRequest = {
  open: false,
  title: '',
  message: '',
  confirmLabel: 'Confirm',
  cancelLabel: 'Cancel',
  onConfirm: () => {},
};
