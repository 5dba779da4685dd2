// The common dialog frame: an overlay ("modal-overlay") over the whole window holding a panel
// ("modal-content" plus the dialog's own class). A click on the overlay closes the dialog unless
// `closeOnOverlay` is false; a click inside the panel never reaches the overlay.
import type { CSSProperties, ReactNode } from 'react';
import './modal.css';

export interface ModalFrameProps {
  /** The dialog's own class beside "modal-content", such as "file-modal". */
  className?: string;
  onClose: () => void;
  closeOnOverlay?: boolean;
  /** The accessible name of the dialog, when it has no visible heading to point at. */
  label?: string;
  style?: CSSProperties;
  children: ReactNode;
}

export function ModalFrame({ className, onClose, closeOnOverlay = true, label, style, children }: ModalFrameProps) {
  return (
    <div className="modal-overlay" onClick={closeOnOverlay ? onClose : undefined}>
      <div
        className={className ? `modal-content ${className}` : 'modal-content'}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        style={style}
        onClick={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

/** The action row at the bottom of a dialog (right-aligned buttons). */
export function ModalActions({ children }: { children: ReactNode }) {
  return <div className="modal-actions">{children}</div>;
}
