import v8 from 'node:v8';
import vm from 'node:vm';
import { describe, expect, it } from 'vitest';
import { pushHistory, type HistoryEntry } from './history';
import { applyEdit, caretAt, newSession, stepSession, type EditorSession } from './session';

const entry = (content: string, cursorPosition = content.length): HistoryEntry => ({ content, cursorPosition });

// A typed change: the whole new text, caret at its end.
const type = (s: EditorSession, text: string) =>
  applyEdit(s, { change: { from: 0, to: s.text.length, insert: text }, selection: caretAt(text.length) });
const undo = (s: EditorSession) => stepSession(s, -1) ?? s;
const redo = (s: EditorSession) => stepSession(s, 1) ?? s;
const contents = (s: EditorSession) => s.history.entries.map((e) => e.content);

describe('the session history', () => {
  it('records the start and every change; undo and redo walk the snapshots with their carets', () => {
    let s = newSession();
    expect(s.history).toEqual({ entries: [entry('')], index: 0 });
    expect(stepSession(s, -1)).toBeNull();
    for (const text of ['a', 'ab', 'abc']) s = type(s, text);
    for (let i = 0; i < 3; i++) s = undo(s);
    expect([s.text, s.history.index]).toEqual(['', 0]);
    expect(stepSession(s, -1)).toBeNull();
    s = redo(s);
    expect([s.text, s.selection]).toEqual(['a', caretAt(1)]);
    // showing a snapshot adds none
    expect(s.history.entries).toHaveLength(4);
  });

  it('a change after undo drops the redo branch', () => {
    let s = type(type(newSession(), 'one'), 'two');
    s = type(undo(s), 'three');
    expect(stepSession(s, 1)).toBeNull();
    expect(contents(s)).toEqual(['', 'one', 'three']);
  });

  it('clearing is recorded and undone like any change; a caret move records nothing', () => {
    let s = type(newSession(), 'kept text');
    s = applyEdit(s, { change: null, selection: caretAt(2) });
    expect(contents(s)).toEqual(['', 'kept text']);
    s = undo(type(s, ''));
    expect(s.text).toBe('kept text');
  });
});

describe('the history of a large document', () => {
  v8.setFlagsFromString('--expose-gc');
  const collect = vm.runInNewContext('gc') as () => void;
  const heap = () => {
    collect();
    return process.memoryUsage().heapUsed;
  };

  it('holds what each change altered, not a copy of the whole text per change; undo gives every text back', () => {
    const start = Array.from({ length: 4000 }, (_, i) => `Line ${i} of the document, with some words.`).join('\n');
    const edits: Array<{ at: number; insert: string }> = [];
    let s = newSession(start);
    const before = heap();
    for (let i = 0; i < 150; i++) {
      const at = (i * 7919) % s.text.length;
      const insert = String(i);
      s = applyEdit(s, { change: { from: at, to: at, insert }, selection: caretAt(at + insert.length) });
      edits.push({ at, insert });
    }
    // 150 copies of the 180 KB text (within the cap) would be 27 MB.
    expect(heap() - before).toBeLessThan(6 * 1024 * 1024);
    const texts = [s.text];
    for (let i = 149; i >= 0; i--) {
      const { at, insert } = edits[i];
      const expected = texts[0].slice(0, at) + texts[0].slice(at + insert.length);
      s = undo(s);
      expect(s.text).toBe(expected);
      texts.unshift(expected);
    }
    expect(s.text).toBe(start);
    s = redo(redo(s));
    expect([s.text, s.selection]).toEqual([texts[2], caretAt(edits[1].at + edits[1].insert.length)]);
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
