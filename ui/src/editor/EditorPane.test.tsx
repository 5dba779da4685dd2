import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestRoot, createAppStore, type AppStore } from '../app';
import { EditorPane } from './EditorPane';
import type { EditorPaneHandle } from './EditorPane';
import { EditorHarness } from './harness/EditorHarness';
import { insertBold, insertHeading2 } from './inserters';

interface Mounted {
  store: AppStore;
  pane: EditorPaneHandle;
  editing: HTMLElement;
  /** The text the surface shows, and the selection. */
  shown(): { text: string; start: number; end: number };
  select(start: number, end?: number): void;
  type(text: string): void;
}

function mount(text: string, start = 0, end = start): Mounted {
  const store = createAppStore({ text });
  const ref: { current: EditorPaneHandle | null } = { current: null };
  render(<EditorHarness store={store} handleRef={ref} />);
  const pane = ref.current!;
  const view = () => pane.view()!;
  const m: Mounted = {
    store,
    pane,
    editing: document.getElementById('editor-textarea')!,
    shown: () => {
      const { from, to } = view().state.selection.main;
      return { text: view().state.doc.toString(), start: from, end: to };
    },
    select: (s, e = s) => act(() => view().dispatch({ selection: { anchor: s, head: e } })),
    // What the surface makes of typed characters.
    type: (t) =>
      act(() => {
        const { from, to } = view().state.selection.main;
        view().dispatch({ changes: { from, to, insert: t }, selection: { anchor: from + t.length }, userEvent: 'input.type' });
      }),
  };
  m.select(start, end);
  return m;
}

const tick = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function stubClipboard(clipboard: Partial<Clipboard>) {
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('EditorPane', () => {
  it('is the element "editor-textarea", without spell checking, in the pane class of the view', () => {
    const { editing } = mount('x');
    expect(editing.getAttribute('spellcheck')).toBe('false');
    expect(editing.closest('.cm-editor')).toHaveClass('textarea-parallel');
  });

  it('handles Enter itself, places the caret, and the document follows', () => {
    const m = mount('- a', 3);
    expect(fireEvent.keyDown(m.editing, { key: 'Enter' })).toBe(false);
    expect(m.shown()).toEqual({ text: '- a\n- ', start: 6, end: 6 });
    m.type('x');
    expect(m.shown()).toMatchObject({ text: '- a\n- x', start: 7 });
    expect(m.store.getState().text).toBe('- a\n- x');
  });

  it.each([
    ['isComposing', { key: 'Enter', isComposing: true }],
    ['key code 229', { key: 'Enter', keyCode: 229 }],
  ])('leaves Enter to the input method (%s)', (_name, init) => {
    const m = mount('- a', 3);
    fireEvent.keyDown(m.editing, init);
    expect(m.shown().text).toBe('- a');
  });

  it('Tab moves between cells without changing the text or recording history', () => {
    const m = mount('| a | b |', 2);
    expect(fireEvent.keyDown(m.editing, { key: 'Tab' })).toBe(false);
    expect(m.shown()).toMatchObject({ text: '| a | b |', start: 6 });
    expect(screen.getByRole('status').textContent).toBe('1');
  });

  it('a text set from outside is shown with the caret at the last caret offset and is recorded', () => {
    const m = mount('');
    m.type('abc');
    act(() => m.store.actions.setText('loaded\r\nfile'));
    // a carriage return is an ordinary character: the text comes back exactly as it went in
    expect(m.shown()).toEqual({ text: 'loaded\r\nfile', start: 3, end: 3 });
    expect(m.pane.session().text).toBe('loaded\r\nfile');
    act(() => m.store.actions.undo());
    expect(m.shown()).toMatchObject({ text: 'abc', start: 3 });
    expect(m.store.getState().text).toBe('abc');
  });

  it('Undo walks the snapshots with their carets; a change after it drops the redo branch', () => {
    const m = mount('');
    for (const ch of 'abc') m.type(ch);
    expect(m.store.getState().canUndo).toBe(true);
    for (let i = 0; i < 3; i++) act(() => m.store.actions.undo());
    expect([m.shown().text, m.store.getState().text, m.store.getState().canUndo]).toEqual(['', '', false]);
    act(() => m.store.actions.redo());
    expect(m.shown()).toMatchObject({ text: 'a', start: 1 });
    m.type('z');
    expect(m.store.getState().canRedo).toBe(false);
    expect(m.pane.session().history.entries.map((e) => e.content)).toEqual(['', 'a', 'az']);
  });

  it('commands run on the live selection, heading commands on the cached one only', () => {
    const m = mount('my secret here', 3, 9);
    act(() => void m.pane.run(insertBold));
    expect(m.shown()).toMatchObject({ text: 'my **secret** here', start: 13 });
    expect(m.pane.run(insertHeading2, 'cached')).toBe(false);
    m.select(0);
    act(() => m.store.actions.cacheSelection());
    m.select(5);
    act(() => void m.pane.run(insertHeading2, 'cached'));
    expect(m.shown()).toMatchObject({ text: '## Header 2my **secret** here', start: 11 });
    act(() => m.store.actions.insertAtCursor('!'));
    expect(m.store.getState().text).toBe('## Header 2!my **secret** here');
  });

  it('keeps the session while hidden (preview-only view), takes commands there, and shows it again', () => {
    const store = createAppStore({ text: 'kept' });
    const ref: { current: EditorPaneHandle | null } = { current: null };
    const pane = (shown: boolean) => (
      <TestRoot store={store}>
        <EditorPane shown={shown} isEditFull handleRef={ref} />
      </TestRoot>
    );
    const { rerender } = render(pane(false));
    expect(document.getElementById('editor-textarea')).toBeNull();
    act(() => store.actions.insertAtCursor('x'));
    expect(store.getState().text).toBe('xkept');
    rerender(pane(true));
    expect(ref.current!.view()!.dom).toHaveClass('textarea-horizontal-full');
    expect(ref.current!.session()).toMatchObject({ text: 'xkept', selection: { start: 1, end: 1 } });
    expect(ref.current!.view()!.state.doc.toString()).toBe('xkept');
    act(() => store.actions.undo());
    expect(ref.current!.view()!.state.doc.toString()).toBe('kept');
  });
});

describe('EditorContextMenu', () => {
  function openMenu(m: Mounted) {
    fireEvent.contextMenu(m.editing, { clientX: 40, clientY: 50 });
    const menu = document.querySelector('.context-menu-container') as HTMLElement;
    expect(menu.style.left).toBe('40px');
    return (label: string) => fireEvent.mouseDown(screen.getByText(label));
  }
  const menuOpen = () => document.querySelector('.context-menu-container') !== null;

  it('Cut removes the text only after the clipboard took it', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    stubClipboard({ writeText });
    const m = mount('keep CUT keep', 5, 8);
    openMenu(m)('Cut');
    await tick();
    await tick();
    expect(writeText).toHaveBeenCalledWith('CUT');
    expect(m.shown()).toMatchObject({ text: 'keep  keep', start: 5 });
    expect(m.store.getState().text).toBe('keep  keep');
    expect(menuOpen()).toBe(false);
  });

  it('a refused clipboard write leaves the text, and the log does not carry it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubClipboard({ writeText: vi.fn().mockRejectedValue(new DOMException('denied', 'NotAllowedError')) });
    const m = mount('keep SECRET keep', 5, 11);
    openMenu(m)('Cut');
    await tick();
    await tick();
    expect(m.shown().text).toBe('keep SECRET keep');
    expect(error).toHaveBeenCalledWith('Failed to write clipboard:', expect.anything());
    expect(JSON.stringify(error.mock.calls.map((c) => String(c[1])))).not.toContain('SECRET');
  });

  it('Paste replaces the selection of the moment, not the one cached when the menu opened', async () => {
    stubClipboard({ readText: vi.fn().mockResolvedValue('XY') });
    const m = mount('abcdef', 0, 1);
    const choose = openMenu(m);
    m.select(2, 4);
    choose('Paste');
    await tick();
    await tick();
    expect(m.shown()).toMatchObject({ text: 'abXYef', start: 4 });
    expect(m.store.getState().text).toBe('abXYef');
  });

  it('a refused clipboard read changes nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubClipboard({ readText: vi.fn().mockRejectedValue(new Error('denied')) });
    const m = mount('abc', 1);
    openMenu(m)('Paste');
    await tick();
    expect(m.shown().text).toBe('abc');
    expect(error).toHaveBeenCalledWith('Failed to read clipboard:', expect.any(Error));
  });

  it('SelectAll selects the whole text and caches it for the heading inserters', () => {
    const m = mount('hello', 2);
    openMenu(m)('SelectAll');
    expect(m.shown()).toMatchObject({ start: 0, end: 5 });
    expect(m.store.getState().cachedSelection).toEqual({ start: 0, end: 5 });
  });

  it.each([
    ['a press outside', () => fireEvent.mouseDown(document.body)],
    ['Escape', (m: Mounted) => fireEvent.keyDown(m.editing, { key: 'Escape' })],
    ['typing', (m: Mounted) => fireEvent.keyDown(m.editing, { key: 'a' })],
    ['text without a key', (m: Mounted) => fireEvent(m.editing, new InputEvent('beforeinput', { bubbles: true }))],
  ])('closes on %s, not on a modifier alone', (_name, act) => {
    const m = mount('hello', 2);
    openMenu(m);
    fireEvent.keyDown(m.editing, { key: 'Shift' });
    expect(menuOpen()).toBe(true);
    act(m);
    expect(menuOpen()).toBe(false);
  });
});
