// The editor pane's right-click menu: Cut, Copy, Paste and Select All on the document.
import { useEffect, useRef, type MouseEvent } from 'react';
import { createLogger } from '../platform';
import { caretAt, type Edit, type TextSelection } from './session';
import './editor.css';

export interface ContextMenuState {
  visible: boolean;
  x: number;
  y: number;
}

export type CachedSelection = TextSelection;

export const HIDDEN_CONTEXT_MENU: ContextMenuState = { visible: false, x: 0, y: 0 };

/**
 * The pane's right-click handler: suppresses the browser's menu, remembers the selection and
 * shows this menu at the pointer.
 */
export function openEditorContextMenu(
  event: MouseEvent | globalThis.MouseEvent,
  selection: TextSelection | null,
  setCachedSelection: (selection: CachedSelection | null) => void,
  setContextMenu: (menu: ContextMenuState) => void,
): void {
  event.preventDefault();
  if (selection) setCachedSelection(selection);
  setContextMenu({ visible: true, x: event.clientX, y: event.clientY });
}

/** What the menu acts on: the pane's text, its live selection and its editing element. */
export interface MenuTarget {
  text(): string;
  selection(): TextSelection | null;
  /** Applies an edit and gives the pane the focus. */
  apply(edit: Edit): void;
  focus(): void;
  /** The editing element: a click outside it closes the menu. */
  element(): HTMLElement | null;
}

export interface EditorContextMenuProps {
  contextMenu: ContextMenuState;
  target: MenuTarget;
  setContextMenu: (menu: ContextMenuState) => void;
  setCachedSelection: (selection: CachedSelection | null) => void;
  /** Select All also becomes the selection the heading inserters use. */
  onSelectAll?: (selection: TextSelection) => void;
  cachedSelection: CachedSelection | null;
}

// Messages the user or a tester needs; failures never carry the text involved (it may come from
// a decrypted document).
const log = createLogger('', { always: true });

async function writeClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    log.error('Failed to write clipboard:', error);
    return false;
  }
}

// Keys that start no typing and leave the menu open.
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

export function EditorContextMenu({
  contextMenu,
  target,
  setContextMenu,
  setCachedSelection,
  onSelectAll,
  cachedSelection,
}: EditorContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);

  // While open: a press outside the menu, a click outside the editing element, Escape or the
  // start of typing close it.
  useEffect(() => {
    if (!contextMenu.visible) return;
    const close = () => setContextMenu(HIDDEN_CONTEXT_MENU);
    const onMouseDown = (event: globalThis.MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) close();
    };
    const onClick = (event: globalThis.MouseEvent) => {
      const element = target.element();
      if (!menuRef.current?.contains(event.target as Node) && !element?.contains(event.target as Node)) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!MODIFIER_KEYS.has(event.key)) close();
    };
    // Text can also arrive without a key (an input method, a paste from the keyboard's own menu).
    const onInput = () => close();
    document.addEventListener('mousedown', onMouseDown);
    document.addEventListener('click', onClick);
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('beforeinput', onInput, true);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
      document.removeEventListener('click', onClick);
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('beforeinput', onInput, true);
    };
  }, [contextMenu.visible, setContextMenu, target]);

  if (!contextMenu.visible) return null;

  const remove = (start: number, end: number) =>
    target.apply({ change: end > start ? { from: start, to: end, insert: '' } : null, selection: caretAt(start) });

  // The text leaves the document only once the clipboard holds it.
  const cut = () => {
    if (!cachedSelection) return;
    const { start, end } = cachedSelection;
    void writeClipboard(target.text().slice(start, end)).then((written) => {
      if (written) remove(start, end);
      else target.focus();
    });
  };

  const copy = () => {
    if (!cachedSelection) return;
    const { start, end } = cachedSelection;
    if (end > start) void writeClipboard(target.text().slice(start, end));
    target.focus();
  };

  // Replaces the selection as it is when the clipboard answers, not the one cached when the menu
  // opened.
  const paste = () => {
    navigator.clipboard
      .readText()
      .then(
        (clip) => {
          const selection = target.selection();
          if (!selection) return;
          const caret = selection.start + clip.length;
          target.apply({ change: { from: selection.start, to: selection.end, insert: clip }, selection: caretAt(caret) });
        },
        (error: unknown) => log.error('Failed to read clipboard:', error),
      )
      .finally(() => target.focus());
  };

  const selectAll = () => {
    const all = { start: 0, end: target.text().length };
    setCachedSelection(all);
    target.apply({ change: null, selection: all });
    onSelectAll?.(all);
  };

  const rows: ReadonlyArray<[label: string, hint: string, action: () => void]> = [
    ['Cut', 'Ctrl+X', cut],
    ['Copy', 'Ctrl+C', copy],
    ['Paste', 'Ctrl+V', paste],
    ['SelectAll', 'Ctrl+A', selectAll],
  ];

  return (
    <div ref={menuRef} className="context-menu-container" style={{ left: contextMenu.x, top: contextMenu.y }}>
      {rows.map(([label, hint, action]) => (
        <div
          key={label}
          className="context-menu-item"
          onMouseDown={(event) => {
            // Keeps the pane's selection and focus.
            event.preventDefault();
            action();
            setContextMenu(HIDDEN_CONTEXT_MENU);
          }}
        >
          <span>{label}</span>
          <span className="context-menu-hint">{hint}</span>
        </div>
      ))}
    </div>
  );
}
