// The common dialog frame: an overlay ("modal-overlay") over the whole window holding a panel
// ("modal-content" plus the dialog's own class). A click on the overlay closes the dialog unless
// `closeOnOverlay` is false; a click inside the panel never reaches the overlay. Escape closes the
// topmost open frame unless `closeOnEscape` is false; once the last frame is gone the focus goes
// where the nearest `DialogFocusReturn` says (the editor, in the program).
//
// The topmost open dialog owns the keyboard: it takes the focus as it opens, Tab and Shift+Tab go
// round its own controls, and everything else of the page is inert until it closes (a dialog
// opened over it takes all of that over, and gives the focus back to it when it goes). A dialog
// may name companions: parts of the page that stay live beside it and share its Tab round.
import {
  createContext,
  useContext,
  useLayoutEffect,
  useRef,
  useSyncExternalStore,
  type CSSProperties,
  type ReactNode,
  type RefObject,
} from 'react';
import { LIVE_OVER_DIALOGS } from './layers';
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
  panel: () => HTMLElement | null;
  /** The parts of the page that stay live beside the panel (looked up afresh each time). */
  companions: () => HTMLElement[];
  /** What had the focus as the dialog opened. */
  opener: Element | null;
}

// Open frames, oldest first: the last one has the keyboard, Escape included, also when it ignores it.
const openFrames: OpenFrame[] = [];

/** Whether a dialog is up (keys meant for the document wait until it has gone). */
export const dialogIsOpen = (): boolean => openFrames.length > 0;

const watchers = new Set<() => void>();
const framesChanged = () => watchers.forEach((tell) => tell());
const watchFrames = (tell: () => void) => {
  watchers.add(tell);
  return () => void watchers.delete(tell);
};

/** `dialogIsOpen` for a component: it renders again as the first dialog opens and the last closes. */
export const useDialogIsOpen = (): boolean => useSyncExternalStore(watchFrames, dialogIsOpen, () => false);

const topFrame = (): OpenFrame | undefined => openFrames[openFrames.length - 1];
const topPanel = (): HTMLElement | null => topFrame()?.panel() ?? null;

/** The panel of the topmost dialog and its companions that are on the page. */
function liveAreas(frame: OpenFrame | undefined): HTMLElement[] {
  const panel = frame?.panel();
  if (!panel?.isConnected) return [];
  return [panel, ...frame!.companions().filter((el) => el.isConnected && !panel.contains(el))];
}

const insideAny = (areas: HTMLElement[], node: Node | null) => !!node && areas.some((area) => area.contains(node));

// What a dialog hands the focus to as it opens: its first field, else its safe button.
const FIELD = 'input:not([type=hidden]):not([type=button]):not([type=submit]):not([type=reset]):not([type=image]), textarea, select';
const SAFE_BUTTON = '[data-dialog-safe], button.cancel, button.cancel-button, button.confirm-dialog-cancel';
const TABBABLE = 'a[href], area[href], button, input:not([type=hidden]), select, textarea, iframe, [tabindex], [contenteditable]:not([contenteditable=false])';

const focusable = (el: HTMLElement) => !el.matches(':disabled') && !el.closest('[inert], [hidden]');

/** Moves the focus to `el`; false when it could not take it (not drawn, disabled). */
function focusOn(el: HTMLElement): boolean {
  el.focus({ preventScroll: true });
  return document.activeElement === el;
}

/** Gives the focus to the dialog: its first field, else its safe button, else the panel itself. */
function focusDialog(panel: HTMLElement): void {
  const candidates = [...panel.querySelectorAll<HTMLElement>(FIELD), ...panel.querySelectorAll<HTMLElement>(SAFE_BUTTON)];
  if (candidates.some((el) => focusable(el) && focusOn(el))) return;
  if (!panel.hasAttribute('tabindex')) panel.setAttribute('tabindex', '-1');
  focusOn(panel);
}

/** The controls of the areas that Tab goes through, in the order of the page. */
function tabStops(areas: HTMLElement[]): HTMLElement[] {
  // Without a layout (no boxes at all) everything counts as drawn.
  const drawn = areas[0].getClientRects().length === 0 ? () => true : (el: HTMLElement) => el.getClientRects().length > 0;
  const stops = areas.flatMap((area) => [...area.querySelectorAll<HTMLElement>(TABBABLE)]);
  if (areas.length > 1) stops.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  return stops.filter((el) => el.tabIndex >= 0 && focusable(el) && drawn(el));
}

// A focus moved by script shows no ring in some engines (WebKit) even when a key moved it, unless
// it asks for one; the option is not in the DOM typings yet.
const KEYBOARD_FOCUS: FocusOptions & { focusVisible: boolean } = { focusVisible: true };

/** Tab and Shift+Tab go round the topmost dialog's controls (and its companions') and never leave them. */
function keepTabInside(event: KeyboardEvent, areas: HTMLElement[]): void {
  const panel = areas[0];
  const stops = tabStops(areas);
  const active = document.activeElement as HTMLElement | null;
  const at = active ? stops.indexOf(active) : -1;
  const inside = insideAny(areas, active);
  let next: HTMLElement | undefined;
  if (stops.length === 0) next = panel;
  else if (event.shiftKey) next = at === 0 || !inside ? stops[stops.length - 1] : undefined;
  else next = at === stops.length - 1 || !inside ? stops[0] : undefined;
  if (!next) return;
  event.preventDefault();
  if (next === panel && !panel.hasAttribute('tabindex')) panel.setAttribute('tabindex', '-1');
  // Where the key took the focus, the ring shows, as after a Tab the browser handles itself.
  next.focus(KEYBOARD_FOCUS);
}

function onWindowKeyDown(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.isComposing) return;
  const top = topFrame();
  if (!top) return;
  if (event.key === 'Tab') {
    const areas = liveAreas(top);
    if (areas.length) keepTabInside(event, areas);
    return;
  }
  // A dialog that handles Escape itself (and says so) keeps it.
  if (event.key !== 'Escape') return;
  event.preventDefault();
  top.escape();
}

const liveOverDialogs = (target: EventTarget | null) => target instanceof Element && !!target.closest(`[${LIVE_OVER_DIALOGS}]`);

// A press outside the topmost dialog and its companions (on its overlay, or the press that opened
// it landing on the page behind) takes the focus from nowhere: the dialog keeps it.
function onWindowMouseDown(event: MouseEvent): void {
  const areas = liveAreas(topFrame());
  if (!areas.length || !(event.target instanceof Node) || insideAny(areas, event.target) || liveOverDialogs(event.target)) return;
  event.preventDefault();
}

// The elements this module made inert, and the watch on the places where new ones may appear.
const madeInert = new Set<Element>();
let watch: MutationObserver | null = null;

/** Makes everything but the topmost dialog, its companions (and the notices) inert; with no dialog, nothing. */
function shutOutTheRest(): void {
  for (const el of madeInert) el.removeAttribute('inert');
  madeInert.clear();
  watch?.disconnect();
  const areas = liveAreas(topFrame());
  if (!areas.length) return;
  watch ??= new MutationObserver(shutOutTheRest);
  // The live areas and their ancestors; the siblings of those are all the rest of the page.
  const kept = new Set<Element>();
  for (const area of areas) {
    for (let node: Element | null = area; node && node !== document.body; node = node.parentElement) kept.add(node);
  }
  for (const node of kept) {
    const parent = node.parentElement;
    if (!parent) continue;
    for (const sibling of parent.children) {
      if (kept.has(sibling) || sibling.hasAttribute('inert') || sibling.hasAttribute(LIVE_OVER_DIALOGS)) continue;
      sibling.setAttribute('inert', '');
      madeInert.add(sibling);
    }
    watch.observe(parent, { childList: true });
  }
}

/**
 * Makes the calling component one open dialog, whose panel `panel` points at, for as long as it is
 * mounted: it takes the focus and the keyboard (see above); Escape, while it is the topmost, calls
 * `onEscape` (nothing when `escapes` is false); once it has gone the dialog below it gets the focus
 * back, and when no other dialog is open the focus goes where the nearest `DialogFocusReturn` says.
 * That happens after React has finished the commit that removed the dialog: during the commit React
 * puts the focus back on the element that had it before (the button that opened the dialog).
 * `companions` gives the parts of the page that stay usable beside the dialog while it is the
 * topmost (drawn above its overlay by their owner); it is asked again whenever the page changes.
 */
export function useDialogFrame(
  panel: RefObject<HTMLElement | null>,
  onEscape: () => void,
  escapes = true,
  companions: () => HTMLElement[] = () => [],
): void {
  const returnFocus = useContext(DialogFocusReturn);
  const latest = useRef({ onEscape, escapes, returnFocus, companions });
  latest.current = { onEscape, escapes, returnFocus, companions };

  // Set up as the frame enters the page, before the browser handles another key: an Escape
  // pressed the moment the dialog shows is not lost, and no key reaches the page behind.
  useLayoutEffect(() => {
    const opener = document.activeElement;
    const frame: OpenFrame = {
      escape: () => {
        if (latest.current.escapes) latest.current.onEscape();
      },
      panel: () => panel.current,
      companions: () => latest.current.companions(),
      opener,
    };
    if (openFrames.length === 0) {
      window.addEventListener('keydown', onWindowKeyDown);
      window.addEventListener('mousedown', onWindowMouseDown);
    }
    openFrames.push(frame);
    const own = panel.current;
    // A field that focused itself as it was drawn keeps the focus.
    if (own && !own.contains(document.activeElement)) focusDialog(own);
    shutOutTheRest();
    framesChanged();
    return () => {
      openFrames.splice(openFrames.indexOf(frame), 1);
      if (openFrames.length === 0) {
        window.removeEventListener('keydown', onWindowKeyDown);
        window.removeEventListener('mousedown', onWindowMouseDown);
      }
      shutOutTheRest();
      framesChanged();
      // Where the focus is as the dialog goes: inside it, or still on the button that opened it
      // (a dialog that opens on the press of a button opens before that button takes the focus).
      const closing = document.activeElement;
      queueMicrotask(() => {
        const below = topPanel();
        const now = document.activeElement;
        if (below) {
          // The dialog below takes the focus back: where it was, else as it took it when it opened.
          if (below.contains(now)) return;
          if (frame.opener instanceof HTMLElement && below.contains(frame.opener) && focusable(frame.opener) && focusOn(frame.opener)) return;
          focusDialog(below);
          return;
        }
        // Focus that the dialog's own work moved elsewhere (a field of a panel it opened) stays there.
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
  const panel = useRef<HTMLDivElement>(null);
  useDialogFrame(panel, onClose, closeOnEscape);

  return (
    <div className={overlayClassName} onClick={closeOnOverlay ? onClose : undefined}>
      <div
        ref={panel}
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
