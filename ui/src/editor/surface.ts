// The editing surface: a virtualised text view that lays out only the lines in sight, so a keystroke
// costs the same in a 10 KB and a 1 MB document. This module holds what the pane needs of it.
import { history, historyKeymap, standardKeymap } from '@codemirror/commands';
import { Annotation, Compartment, EditorState, Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { TextChange } from './keyHandling';
import type { Edit, TextSelection } from './session';

/** The one place where the surface's selection is read. */
export function readSelection(view: EditorView): TextSelection {
  const { from, to } = view.state.selection.main;
  return { start: from, end: to };
}

/** Marks a transaction that brings the surface to a text set from outside (a file, a snapshot). */
export const fromOutside = Annotation.define<boolean>();

/** The smallest change that turns `old` into `next` (common start and end left alone). */
export function narrowChange(old: string, next: string): TextChange {
  const limit = Math.min(old.length, next.length);
  let head = 0;
  while (head < limit && old.charCodeAt(head) === next.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < limit - head && old.charCodeAt(old.length - 1 - tail) === next.charCodeAt(next.length - 1 - tail)) tail++;
  return { from: head, to: old.length - tail, insert: next.slice(head, next.length - tail) };
}

const clamp = (offset: number, length: number) => Math.max(0, Math.min(offset, length));

/** Applies an edit of a command (scrolled into view, as typing is). */
export function dispatchEdit(view: EditorView, edit: Edit, userEvent = 'input'): void {
  const length = view.state.doc.length + (edit.change ? edit.change.insert.length - (edit.change.to - edit.change.from) : 0);
  view.dispatch({
    changes: edit.change ?? undefined,
    selection: { anchor: clamp(edit.selection.start, length), head: clamp(edit.selection.end, length) },
    scrollIntoView: true,
    userEvent,
  });
}

/** Brings the surface to `text` set from outside, the caret collapsed at `caret`. */
export function showText(view: EditorView, old: string, text: string, caret: number): void {
  const at = clamp(caret, text.length);
  view.dispatch({
    changes: old === text ? undefined : narrowChange(old, text),
    selection: { anchor: at },
    scrollIntoView: true,
    annotations: fromOutside.of(true),
  });
}

export const paneClass = (isEditFull: boolean) => (isEditFull ? 'textarea-horizontal-full' : 'textarea-parallel');

// The pane's box and font come from its class; the surface keeps the browser's own caret and
// selection (so the caret's blinking follows the system setting) in the text colour.
const paneTheme = EditorView.theme({
  '.cm-scroller': { fontFamily: 'inherit', lineHeight: 'normal' },
  '.cm-content': { caretColor: 'currentColor', padding: '0' },
  '&.cm-focused': { outline: 'none' },
  '.cm-line': { padding: '0' },
});

/**
 * Typed text (and an input method's one-piece insertion) replaces the selection with exactly the
 * event's text. Left to the browser, the change is read back from the page, and that reading adds
 * a line break when the selection reached the end of the text and drops a leading one.
 * Composition stays the browser's: its steps cannot be cancelled.
 */
function typeExactly(event: InputEvent, view: EditorView): boolean {
  if (event.inputType !== 'insertText' || event.data == null || !event.cancelable) return false;
  // Composing, or handed over after the event was dispatched (too late to cancel it).
  if (event.isComposing || view.composing || event.eventPhase === Event.NONE) return false;
  event.preventDefault();
  const { from, to } = replacedRange(event, view);
  view.dispatch({
    changes: { from, to, insert: event.data },
    selection: { anchor: from + event.data.length },
    scrollIntoView: true,
    userEvent: 'input.type',
  });
  return true;
}

/** What the browser would have replaced: the event's target, else the selection. */
function replacedRange(event: InputEvent, view: EditorView): { from: number; to: number } {
  const target = event.getTargetRanges()[0];
  if (target) {
    try {
      const a = view.posAtDOM(target.startContainer, target.startOffset);
      const b = view.posAtDOM(target.endContainer, target.endOffset);
      return { from: Math.min(a, b), to: Math.max(a, b) };
    } catch {
      // a target outside the text: the selection it is
    }
  }
  return view.state.selection.main;
}

/**
 * The pane's margin is the padding of the editor's outer box, outside the text's element: the
 * surface sees no press there, and the browser's own placing of the caret does not always reach
 * the text (beside the first line it leaves the caret where it was). A press there goes to the text
 * instead, at the nearest point of it in sight, so that it places the caret, selects a word or
 * starts a drag as a press at the edge of the text does. The copy does not bubble (the surface
 * takes such a press as its own), so nothing above the text sees the press twice.
 */
const marginPresses = ViewPlugin.define((view) => {
  const onPress = (event: MouseEvent) => {
    if (event.target !== view.dom || event.button !== 0) return;
    event.preventDefault();
    const [x, y] = nearestInText(view, event.clientX, event.clientY);
    view.contentDOM.dispatchEvent(
      new MouseEvent('mousedown', {
        bubbles: false,
        cancelable: true,
        view: event.view,
        detail: event.detail,
        clientX: x,
        clientY: y,
        screenX: event.screenX + x - event.clientX,
        screenY: event.screenY + y - event.clientY,
        button: event.button,
        buttons: event.buttons,
        ctrlKey: event.ctrlKey,
        shiftKey: event.shiftKey,
        altKey: event.altKey,
        metaKey: event.metaKey,
      }),
    );
  };
  view.dom.addEventListener('mousedown', onPress);
  return { destroy: () => view.dom.removeEventListener('mousedown', onPress) };
});

/** The point of the text's box in sight (inside the scrolling box, its scroll bars left out) nearest to (x, y). */
function nearestInText(view: EditorView, x: number, y: number): [number, number] {
  const text = view.contentDOM.getBoundingClientRect();
  const scroller = view.scrollDOM.getBoundingClientRect();
  const left = Math.max(text.left, scroller.left + view.scrollDOM.clientLeft);
  const top = Math.max(text.top, scroller.top + view.scrollDOM.clientTop);
  const right = Math.min(text.right, scroller.left + view.scrollDOM.clientLeft + view.scrollDOM.clientWidth) - 1;
  const bottom = Math.min(text.bottom, scroller.top + view.scrollDOM.clientTop + view.scrollDOM.clientHeight) - 1;
  return [Math.min(Math.max(x, left), right), Math.min(Math.max(y, top), bottom)];
}

export interface SurfaceHandlers {
  /** A key before the surface's own handling; true when it was taken. */
  onKey(view: EditorView, event: KeyboardEvent): boolean;
  onUpdate(update: ViewUpdate): void;
  onContextMenu(event: MouseEvent, view: EditorView): void;
}

export const paneClassSlot = new Compartment();

export function surfaceExtensions(handlers: SurfaceHandlers, isEditFull: boolean): Extension {
  return [
    // Only "\n" ends a line; a carriage return stays an ordinary character of the text.
    EditorState.lineSeparator.of('\n'),
    history(),
    Prec.highest(keymap.of([{ any: handlers.onKey }])),
    // Enter is always the pane's own (see onKey), except while an input method composes: then
    // it belongs to the input method, so the surface has no binding of its own for it.
    keymap.of([...standardKeymap.filter((binding) => binding.key !== 'Enter'), ...historyKeymap]),
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ id: 'editor-textarea', spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' }),
    paneClassSlot.of(EditorView.editorAttributes.of({ class: paneClass(isEditFull) })),
    EditorView.updateListener.of(handlers.onUpdate),
    EditorView.domEventHandlers({
      contextmenu(event, view) {
        handlers.onContextMenu(event, view);
        return true;
      },
      beforeinput: (event, view) => typeExactly(event, view),
    }),
    marginPresses,
    paneTheme,
  ];
}

export function setPaneClass(view: EditorView, isEditFull: boolean): void {
  view.dispatch({ effects: paneClassSlot.reconfigure(EditorView.editorAttributes.of({ class: paneClass(isEditFull) })) });
}

/** The element that scrolls the editor's text, found from the editing element (for following its scroll). */
export function editorScrollElement(editing: HTMLElement | null): HTMLElement | null {
  return editing?.closest<HTMLElement>('.cm-scroller') ?? editing;
}
