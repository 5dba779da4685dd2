// Benchmark floors (not part of the app build): a bare editing surface holding a text, with nothing
// else on the page. bench/editor-window.ts bundles this file into one classic script, empties the
// real program's page and calls `window.mountEditorFloor` in it, so the floor runs in the same web
// view as the editor it is compared with.
import { history, defaultKeymap, historyKeymap } from '@codemirror/commands';
import { EditorState } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';

export type FloorKind = 'textarea' | 'codemirror';

export interface FloorBox {
  left: number;
  top: number;
  width: number;
  height: number;
  font: string;
}

function place(el: HTMLElement, box: FloorBox) {
  Object.assign(el.style, {
    position: 'absolute',
    left: `${box.left}px`,
    top: `${box.top}px`,
    width: `${box.width}px`,
    height: `${box.height}px`,
    boxSizing: 'border-box',
    padding: '10px',
    border: '1px solid #888',
    font: box.font,
  });
}

function mountEditorFloor(kind: FloorKind, text: string, box: FloorBox): void {
  document.body.style.margin = '0';
  if (kind === 'textarea') {
    const textarea = document.createElement('textarea');
    textarea.spellcheck = false;
    textarea.style.resize = 'none';
    place(textarea, box);
    document.body.append(textarea);
    textarea.value = text;
    textarea.id = 'editor-textarea';
    return;
  }
  const parent = document.createElement('div');
  place(parent, box);
  parent.style.padding = '0';
  document.body.append(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: text,
      extensions: [
        history(),
        keymap.of([...defaultKeymap, ...historyKeymap]),
        EditorView.lineWrapping,
        EditorView.theme({ '&': { height: '100%' }, '.cm-scroller': { fontFamily: 'inherit' }, '.cm-content': { padding: '10px' } }),
      ],
    }),
  });
  view.contentDOM.id = 'editor-textarea';
  view.focus();
}

declare global {
  interface Window {
    mountEditorFloor: typeof mountEditorFloor;
  }
}
window.mountEditorFloor = mountEditorFloor;
