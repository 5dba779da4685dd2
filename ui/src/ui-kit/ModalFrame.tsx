// The common dialog frame: an overlay ("modal-overlay") over the whole window holding a panel
// ("modal-content" plus the dialog's own class). A click on the overlay closes the dialog unless
// `closeOnOverlay` is false; a click inside the panel never reaches the overlay. Escape closes the
// topmost open frame unless `closeOnEscape` is false; once the last frame is gone the focus goes
// where the nearest `DialogFocusReturn` says (the editor, in the program).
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

/** Where the focus goes once the last open dialog has closed. */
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

/**
 * Makes the calling component one open dialog for as long as it is mounted: Escape, while it is
 * the topmost, calls `onEscape` (nothing when `escapes` is false), and once it has gone and no
 * other dialog is open the focus goes where the nearest `DialogFocusReturn` says. That happens
 * after React has finished the commit that removed the dialog: during the commit React puts the
 * focus back on the element that had it before (the button that opened the dialog).
 */
export function useDialogFrame(onEscape: () => void, escapes = true): void {
  const returnFocus = useContext(DialogFocusReturn);
  const latest = useRef({ onEscape, escapes, returnFocus });
  latest.current = { onEscape, escapes, returnFocus };

  // Set up as the frame enters the page, before the browser handles another key: an Escape
  // pressed the moment the dialog shows is not lost.
  useLayoutEffect(() => {
    const opener = document.activeElement;
    const frame: OpenFrame = {
      escape: () => {
        if (latest.current.escapes) latest.current.onEscape();
      },
    };
    if (openFrames.length === 0) window.addEventListener('keydown', onWindowKeyDown);
    openFrames.push(frame);
    return () => {
      openFrames.splice(openFrames.indexOf(frame), 1);
      if (openFrames.length === 0) window.removeEventListener('keydown', onWindowKeyDown);
      // Where the focus is as the dialog goes: inside it, or still on the button that opened it
      // (a dialog that opens on the press of a button opens before that button takes the focus).
      const closing = document.activeElement;
      queueMicrotask(() => {
        if (openFrames.length > 0) return;
        // Focus that the dialog's own work moved elsewhere (a field of a panel it opened) stays there.
        const now = document.activeElement;
        if (!now || now === document.body || now === closing || now === opener) latest.current.returnFocus();
      });
    };
  }, []);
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
  useDialogFrame(onClose, closeOnEscape);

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
