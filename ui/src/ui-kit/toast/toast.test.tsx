import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastContainer, useToasts, type ShowToast } from './index';
import { Toast } from './Toast';

let show: ShowToast;
let typeKey: (text: string) => void;

// A root-like harness: owns the toast list and some unrelated state that re-renders often.
function Harness() {
  const { toasts, showToast, removeToast } = useToasts();
  const [text, setText] = useState('');
  show = showToast;
  typeKey = (t) => setText((s) => s + t);
  return (
    <>
      <textarea value={text} readOnly />
      <ToastContainer toasts={toasts} onRemove={removeToast} />
    </>
  );
}

const messages = () => Array.from(document.querySelectorAll('.toast-message')).map((e) => e.textContent);

describe('toasts', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(<Harness />);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('stacks ten toasts in arrival order and removes each 4 s after it was shown', () => {
    for (let i = 0; i < 10; i++) {
      act(() => show(`m${i}`, 'success'));
      act(() => vi.advanceTimersByTime(100));
    }
    expect(messages()).toEqual(['m0', 'm1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8', 'm9']);
    // m0 was shown at 0 ms, now is 1000 ms: it leaves at 4000 ms, m1 at 4100 ms.
    act(() => vi.advanceTimersByTime(2999));
    expect(messages()).toHaveLength(10);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()[0]).toBe('m1');
    act(() => vi.advanceTimersByTime(100));
    expect(messages()[0]).toBe('m2');
    act(() => vi.advanceTimersByTime(800));
    expect(messages()).toEqual([]);
  });

  it('keeps its 4 s while the rest of the interface re-renders and other toasts arrive', () => {
    act(() => show('saved'));
    for (let i = 0; i < 39; i++) {
      act(() => typeKey('x'));
      if (i === 20) act(() => show('other', 'warning'));
      act(() => vi.advanceTimersByTime(100));
    }
    expect(messages()).toContain('saved');
    act(() => vi.advanceTimersByTime(100));
    expect(messages()).toEqual(['other']);
  });

  it('keeps an error until it is closed; the other types leave after 4 s', () => {
    act(() => show('The file cannot be opened: /home/a/caf\\xE9.md', 'error'));
    for (const type of ['success', 'warning', 'info'] as const) act(() => show(type, type));
    act(() => vi.advanceTimersByTime(60 * 60 * 1000));
    expect(messages()).toEqual(['The file cannot be opened: /home/a/caf\\xE9.md']);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(messages()).toEqual([]);
  });

  it('defaults to info with its icon; an unknown type shows no icon', () => {
    act(() => show('hello'));
    act(() => show('odd', 'strange' as never));
    const [info, odd] = Array.from(document.querySelectorAll('.toast'));
    expect(info).toHaveClass('toast', 'toast-info');
    expect(info.querySelector('.toast-icon')).toHaveTextContent('ℹ');
    expect(odd).toHaveClass('toast', 'toast-strange');
    expect(odd.querySelector('.toast-icon')).toBeNull();
  });

  it('closes on a click on the toast or on its close button, and shows messages as text', () => {
    act(() => show('<b>one</b>', 'error'));
    act(() => show('two', 'warning'));
    expect(screen.getByText('<b>one</b>')).toBeInTheDocument();
    fireEvent.click(screen.getByText('<b>one</b>'));
    expect(messages()).toEqual(['two']);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(messages()).toEqual([]);
  });
});

describe('Toast', () => {
  afterEach(cleanup);
  it.each([
    ['success', '✓'],
    ['error', '✕'],
    ['warning', '⚠'],
    ['info', 'ℹ'],
  ])('%s shows %s', (type, icon) => {
    render(<Toast message="m" type={type} onClose={() => {}} />);
    expect(document.querySelector(`.toast-${type} .toast-icon`)).toHaveTextContent(icon);
  });

  it('calls onClose once after its duration even when onClose changes', () => {
    vi.useFakeTimers();
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<Toast message="m" type="info" onClose={first} duration={1000} />);
    act(() => vi.advanceTimersByTime(600));
    rerender(<Toast message="m" type="info" onClose={second} duration={1000} />);
    act(() => vi.advanceTimersByTime(400));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });
});
