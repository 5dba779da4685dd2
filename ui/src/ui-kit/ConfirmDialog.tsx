import { useRef, type ReactNode } from 'react';
// Icons from fa6, the icon module of the main chunk (see root/Menubar).
import { FaTriangleExclamation, FaXmark } from 'react-icons/fa6';
import { useDialogFrame } from './ModalFrame';
import './ConfirmDialog.css';

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: ReactNode;
  confirmText?: string;
  cancelText?: string;
  /** Any CSS colour value for the confirm button's background. */
  confirmButtonColor?: string;
  onConfirm: () => void;
  onCancel: () => void;
  icon?: ReactNode;
}

/**
 * A yes-or-no question; Escape is its Cancel. It never closes itself: the caller clears isOpen in
 * both callbacks.
 */
export function ConfirmDialog(props: ConfirmDialogProps) {
  return props.isOpen ? <OpenConfirmDialog {...props} /> : null;
}

function OpenConfirmDialog({
  title,
  message,
  confirmText = 'Confirm',
  cancelText = 'Cancel',
  confirmButtonColor = 'var(--bg-error)',
  onConfirm,
  onCancel,
  icon,
}: ConfirmDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  useDialogFrame(panel, onCancel);
  return (
    <div
      className="confirm-dialog-backdrop"
      onClick={(event) => {
        // The question handles its own clicks; none reach a dialog or panel it is shown over.
        event.stopPropagation();
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <div ref={panel} className="confirm-dialog" role="dialog" aria-modal="true" aria-labelledby="confirm-dialog-title">
        <div className="confirm-dialog-header">
          <span className="confirm-dialog-icon">
            {icon ?? <FaTriangleExclamation size={20} color="var(--color-warning)" />}
          </span>
          <h3 id="confirm-dialog-title" className="confirm-dialog-title">
            {title}
          </h3>
          <button type="button" className="confirm-dialog-close" title="Close" aria-label="Close" onClick={onCancel}>
            <FaXmark />
          </button>
        </div>
        <div className="confirm-dialog-message">{message}</div>
        <div className="confirm-dialog-actions">
          <button type="button" className="confirm-dialog-button confirm-dialog-cancel" onClick={onCancel}>
            {cancelText}
          </button>
          <button
            type="button"
            className="confirm-dialog-button confirm-dialog-confirm"
            style={{ background: confirmButtonColor }}
            onClick={onConfirm}
          >
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
