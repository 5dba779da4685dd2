// The common dialog frame: an overlay ("modal-overlay") over the whole window holding a panel
// ("modal-content" plus the dialog's own class). A click on the overlay closes the dialog unless
// `closeOnOverlay` is false; a click inside the panel never reaches the overlay. Escape closes the
// topmost open frame unless `closeOnEscape` is false; once that frame is gone the focus goes where
// the nearest `DialogFocusReturn` says (the editor, in the program).
import { createContext, useContext, useLayoutEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import './modal.css';

export interface ModalFrameProps {
  /** The dialog's own class beside "modal-content", such as "file-modal". */
  className?: string;
  onClose: () => void;
  closeOnOverlay?: boolean;
  closeOnEscape?: boolean;
  /** The accessible name of the dialog, when it has no visible heading to point at. */
  label?: string;
  /** The id of the heading that names the dialog. */
  labelledBy?: string;
  /** A dialog with a look of its own replaces the overlay's and the panel's classes. */
  overlayClassName?: string;
  panelClassName?: string;
  style?: CSSProperties;
  children: ReactNode;
}

/** Where the focus goes after Escape has closed a dialog. */
export const DialogFocusReturn = createContext<() => void>(() => {});

interface OpenFrame {
  escape: () => void;
}

// Open frames, oldest first: Escape belongs to the last one, also when that one ignores it.
const openFrames: OpenFrame[] = [];

function onWindowKeyDown(event: KeyboardEvent): void {
  // A dialog that handles Escape itself (and says so) keeps it.
  if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
  const top = openFrames[openFrames.length - 1];
  if (!top) return;
  event.preventDefault();
  top.escape();
}

export function ModalFrame({
  className,
  onClose,
  closeOnOverlay = true,
  closeOnEscape = true,
  label,
  labelledBy,
  overlayClassName = 'modal-overlay',
  panelClassName = 'modal-content',
  style,
  children,
}: ModalFrameProps) {
  const returnFocus = useContext(DialogFocusReturn);
  const latest = useRef({ onClose, closeOnEscape, returnFocus });
  latest.current = { onClose, closeOnEscape, returnFocus };

  // Set up as the frame enters the page, before the browser handles another key: an Escape
  // pressed the moment the dialog shows is not lost.
  useLayoutEffect(() => {
    let escaped = false;
    const frame: OpenFrame = {
      escape: () => {
        if (!latest.current.closeOnEscape) return;
        escaped = true;
        latest.current.onClose();
      },
    };
    if (openFrames.length === 0) window.addEventListener('keydown', onWindowKeyDown);
    openFrames.push(frame);
    return () => {
      openFrames.splice(openFrames.indexOf(frame), 1);
      if (openFrames.length === 0) window.removeEventListener('keydown', onWindowKeyDown);
      // Only a dialog that Escape really closed hands the focus on (one that stays open keeps it).
      if (escaped) latest.current.returnFocus();
    };
  }, []);

  return (
    <div className={overlayClassName} onClick={closeOnOverlay ? onClose : undefined}>
      <div
        className={className ? `${panelClassName} ${className}` : panelClassName}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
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
