// The editor pane's right-click menu: Cut, Copy, Paste and Select All on the document.
import { useEffect, useRef, type MouseEvent } from 'react';
import { onNextTick, type CursorRef, type SetText, type TextareaRef } from './caret';
import './editor.css';

export interface ContextMenuState {
  visible: boolean;
  x: number;
  y: number;
}

export interface CachedSelection {
  start: number;
  end: number;
}

export const HIDDEN_CONTEXT_MENU: ContextMenuState = { visible: false, x: 0, y: 0 };

/**
 * The pane's right-click handler (the root's `handleContextMenu`): suppresses the browser's
 * menu, remembers the selection and shows this menu at the pointer.
 */
export function openEditorContextMenu(
  event: MouseEvent,
  textareaRef: TextareaRef,
  setCachedSelection: (selection: CachedSelection | null) => void,
  setContextMenu: (menu: ContextMenuState) => void,
): void {
  event.preventDefault();
  const textarea = textareaRef.current;
  if (textarea) setCachedSelection({ start: textarea.selectionStart, end: textarea.selectionEnd });
  setContextMenu({ visible: true, x: event.clientX, y: event.clientY });
}

export interface EditorContextMenuProps {
  contextMenu: ContextMenuState;
  textareaRef: TextareaRef;
  editorContent: string;
  setEditorContent: SetText;
  cursorPositionRef: CursorRef;
  setContextMenu: (menu: ContextMenuState) => void;
  setCachedSelection: (selection: CachedSelection | null) => void;
  setSelectionStart: (offset: number | null) => void;
  setSelectionEnd: (offset: number | null) => void;
  cachedSelection: CachedSelection | null;
}

// Failures are logged without the text involved: it may be a decrypted document.
async function writeClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    console.error('Failed to write clipboard:', error);
    return false;
  }
}

export function EditorContextMenu({
  contextMenu,
  textareaRef,
  editorContent,
  setEditorContent,
  cursorPositionRef,
  setContextMenu,
  setCachedSelection,
  setSelectionStart,
  setSelectionEnd,
  cachedSelection,
}: EditorContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);

  // A press anywhere outside the menu closes it.
  useEffect(() => {
    if (!contextMenu.visible) return;
    const onMouseDown = (event: globalThis.MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setContextMenu(HIDDEN_CONTEXT_MENU);
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, [contextMenu.visible, setContextMenu]);

  if (!contextMenu.visible) return null;

  const focus = () => textareaRef.current?.focus();

  // The text leaves the document only once the clipboard holds it.
  const cut = () => {
    if (!cachedSelection) return;
    const { start, end } = cachedSelection;
    const text = editorContent;
    void writeClipboard(text.slice(start, end)).then((written) => {
      if (!written) {
        focus();
        return;
      }
      if (end > start) {
        cursorPositionRef.current = start;
        setEditorContent(text.slice(0, start) + text.slice(end));
      }
      onNextTick(textareaRef, (textarea) => {
        textarea.focus();
        textarea.setSelectionRange(start, start);
      });
    });
  };

  const copy = () => {
    if (!cachedSelection) return;
    const { start, end } = cachedSelection;
    if (end > start) void writeClipboard(editorContent.slice(start, end));
    focus();
  };

  // Replaces the selection as it is now, not the one cached when the menu opened.
  const paste = () => {
    const textarea = textareaRef.current;
    if (!textarea) return;
    const { selectionStart: start, selectionEnd: end } = textarea;
    const text = editorContent;
    navigator.clipboard
      .readText()
      .then(
        (clip) => {
          cursorPositionRef.current = start + clip.length;
          setEditorContent(text.slice(0, start) + clip + text.slice(end));
        },
        (error: unknown) => console.error('Failed to read clipboard:', error),
      )
      .finally(focus);
  };

  const selectAll = () => {
    const length = editorContent.length;
    setCachedSelection({ start: 0, end: length });
    setSelectionStart(0);
    setSelectionEnd(length);
    onNextTick(textareaRef, (textarea) => {
      textarea.focus();
      textarea.setSelectionRange(0, length);
    });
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
            // Keeps the text area's selection and focus.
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
