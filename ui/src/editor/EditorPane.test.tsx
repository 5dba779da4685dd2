import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorHarness } from './harness/EditorHarness';

function mount(text: string, start: number, end = start) {
  render(<EditorHarness initialText={text} />);
  const textarea = document.getElementById('editor-textarea') as HTMLTextAreaElement;
  textarea.setSelectionRange(start, end);
  return textarea;
}

const tick = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function stubClipboard(clipboard: Partial<Clipboard>) {
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('EditorTextarea', () => {
  it('handles Enter itself and places the caret on the next tick', async () => {
    const textarea = mount('- a', 3);
    expect(textarea).toHaveClass('textarea-parallel');
    expect(fireEvent.keyDown(textarea, { key: 'Enter' })).toBe(false);
    await tick();
    expect(textarea.value).toBe('- a\n- ');
    expect(textarea.selectionStart).toBe(6);
    expect(textarea.selectionEnd).toBe(6);
  });

  it('a key typed before the caret timer runs stays where it was typed', async () => {
    const textarea = mount('- a', 3);
    fireEvent.keyDown(textarea, { key: 'Enter' });
    expect([textarea.value, textarea.selectionStart]).toEqual(['- a\n- ', 6]);
    fireEvent.change(textarea, { target: { value: '- a\n- x' } });
    await tick();
    expect([textarea.value, textarea.selectionStart]).toEqual(['- a\n- x', 7]);
  });

  it.each([
    ['isComposing', { key: 'Enter', isComposing: true }],
    ['key code 229', { key: 'Enter', keyCode: 229 }],
  ])('leaves Enter to the input method (%s)', async (_name, init) => {
    const textarea = mount('- a', 3);
    expect(fireEvent.keyDown(textarea, init)).toBe(true);
    await tick();
    expect(textarea.value).toBe('- a');
  });

  it('Tab moves between cells without changing the text or recording history', async () => {
    const textarea = mount('| a | b |', 2);
    expect(fireEvent.keyDown(textarea, { key: 'Tab' })).toBe(false);
    await tick();
    expect(textarea.selectionStart).toBe(6);
    expect(screen.getByRole('status').textContent).toBe('1');
  });
});

describe('EditorContextMenu', () => {
  function openMenu(textarea: HTMLTextAreaElement) {
    fireEvent.contextMenu(textarea, { clientX: 40, clientY: 50 });
    const menu = document.querySelector('.context-menu-container') as HTMLElement;
    expect(menu.style.left).toBe('40px');
    return (label: string) => fireEvent.mouseDown(screen.getByText(label));
  }

  it('Cut removes the text only after the clipboard took it', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    stubClipboard({ writeText });
    const textarea = mount('keep CUT keep', 5, 8);
    openMenu(textarea)('Cut');
    await tick();
    await tick();
    expect(writeText).toHaveBeenCalledWith('CUT');
    expect(textarea.value).toBe('keep  keep');
    expect(textarea.selectionStart).toBe(5);
    expect(document.querySelector('.context-menu-container')).toBeNull();
  });

  it('a refused clipboard write leaves the text, and the log does not carry it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubClipboard({ writeText: vi.fn().mockRejectedValue(new DOMException('denied', 'NotAllowedError')) });
    const textarea = mount('keep SECRET keep', 5, 11);
    openMenu(textarea)('Cut');
    await tick();
    await tick();
    expect(textarea.value).toBe('keep SECRET keep');
    expect(error).toHaveBeenCalledWith('Failed to write clipboard:', expect.anything());
    expect(JSON.stringify(error.mock.calls.map((c) => String(c[1])))).not.toContain('SECRET');
  });

  it('Paste replaces the selection of the moment, not the one cached when the menu opened', async () => {
    stubClipboard({ readText: vi.fn().mockResolvedValue('XY') });
    const textarea = mount('abcdef', 0, 1);
    const choose = openMenu(textarea);
    textarea.setSelectionRange(2, 4);
    choose('Paste');
    await tick();
    await tick();
    expect(textarea.value).toBe('abXYef');
    expect(textarea.selectionStart).toBe(4);
  });

  it('a refused clipboard read changes nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    stubClipboard({ readText: vi.fn().mockRejectedValue(new Error('denied')) });
    const textarea = mount('abc', 1);
    openMenu(textarea)('Paste');
    await tick();
    expect(textarea.value).toBe('abc');
    expect(error).toHaveBeenCalledWith('Failed to read clipboard:', expect.any(Error));
  });

  it('SelectAll selects the whole text; a press outside closes the menu', async () => {
    const textarea = mount('hello', 2);
    openMenu(textarea)('SelectAll');
    await tick();
    expect([textarea.selectionStart, textarea.selectionEnd]).toEqual([0, 5]);
    openMenu(textarea);
    fireEvent.mouseDown(document.body);
    expect(document.querySelector('.context-menu-container')).toBeNull();
  });
});
