import { act, renderHook } from '@testing-library/react';
import { useRef, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { handleClear, pushHistory, useEditHistory, type HistoryEntry } from './history';

const entry = (content: string, cursorPosition = content.length): HistoryEntry => ({ content, cursorPosition });

// The root's side of the history: the text, the caret reference and the hook.
function useRoot() {
  const [text, setText] = useState('');
  const cursorRef = useRef(0);
  const history = useEditHistory(text, setText, cursorRef);
  const type = (next: string) => {
    cursorRef.current = next.length;
    setText(next);
  };
  return { text, setText, cursorRef, type, ...history };
}

describe('useEditHistory', () => {
  it('records the start and every change; undo and redo walk the snapshots with their carets', () => {
    const { result } = renderHook(useRoot);
    expect(result.current.editHistory).toEqual([entry('')]);
    expect([result.current.canUndo, result.current.canRedo]).toEqual([false, false]);

    for (const text of ['a', 'ab', 'abc']) act(() => result.current.type(text));
    expect(result.current.canUndo).toBe(true);
    for (let i = 0; i < 3; i++) act(() => result.current.undo());
    expect(result.current.text).toBe('');
    expect(result.current.canUndo).toBe(false);
    act(() => result.current.undo());
    expect(result.current.historyIndex).toBe(0);

    act(() => result.current.redo());
    expect(result.current.text).toBe('a');
    expect(result.current.cursorRef.current).toBe(1);
    // showing a snapshot adds none
    expect(result.current.editHistory).toHaveLength(4);
  });

  it('a change after undo drops the redo branch', () => {
    const { result } = renderHook(useRoot);
    act(() => result.current.type('one'));
    act(() => result.current.type('two'));
    act(() => result.current.undo());
    act(() => result.current.type('three'));
    expect(result.current.canRedo).toBe(false);
    expect(result.current.editHistory.map((e) => e.content)).toEqual(['', 'one', 'three']);
  });

  it('clearing is recorded and undone like any change', () => {
    const { result } = renderHook(useRoot);
    act(() => result.current.type('kept text'));
    act(() => handleClear(result.current.setText));
    expect(result.current.text).toBe('');
    act(() => result.current.undo());
    expect(result.current.text).toBe('kept text');
  });

  it('a snapshot recorded directly (a loaded note) is not recorded twice', () => {
    const { result } = renderHook(useRoot);
    act(() => {
      result.current.addToHistory('note body', 0);
      result.current.setText('note body');
    });
    expect(result.current.editHistory.map((e) => e.content)).toEqual(['', 'note body']);
  });
});

describe('pushHistory size cap', () => {
  it('drops the oldest snapshots once the total passes the cap and keeps the index on the newest', () => {
    const big = (c: string) => entry(c.repeat(1000));
    let state = { history: [] as HistoryEntry[], index: -1 };
    for (const c of 'abcdef') state = pushHistory(state.history, state.index, big(c), 3500);
    // each snapshot costs 1000 units plus a small charge: three fit
    expect(state.history.map((e) => e.content[0])).toEqual(['d', 'e', 'f']);
    expect(state.index).toBe(2);
  });

  it('keeps a newest snapshot that alone exceeds the cap', () => {
    const state = pushHistory([entry('small')], 0, entry('x'.repeat(5000)), 1000);
    expect(state.history).toEqual([entry('x'.repeat(5000))]);
    expect(state.index).toBe(0);
  });

  it('cuts the redo branch before measuring, and starts afresh from a history that is not a list', () => {
    const state = pushHistory([entry('a'), entry('b'), entry('c')], 0, entry('z'));
    expect(state.history.map((e) => e.content)).toEqual(['a', 'z']);
    expect(pushHistory(null as unknown as HistoryEntry[], 5, entry('z'))).toEqual({ history: [entry('z')], index: 0 });
  });
});
