import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyInsertion,
  insertBold,
  insertHeading2,
  insertNewLine,
  type InsertionKind,
} from './inserters';

// "[...]" marks the selection in `before`, "‸" the caret in `after`.
function insert(kind: InsertionKind, before: string): string {
  const start = before.indexOf('[');
  const end = before.indexOf(']') - 1;
  const out = applyInsertion(before.replace('[', '').replace(']', ''), start, end, kind);
  return out.text.slice(0, out.caret) + '‸' + out.text.slice(out.caret);
}

describe('applyInsertion', () => {
  it.each<[InsertionKind, string, string]>([
    ['bold', 'a[]b', 'a**Bold Text**‸b'],
    ['bold', 'say [word] now', 'say **word**‸ now'],
    ['italic', '[]', '*Italic Text*‸'],
    ['italic', '[x]', '*x*‸'],
    ['strike', '[]', '~~Strike Text~~‸'],
    ['strike', '[x]', '~~x~~‸'],
    ['codeLine', '[]', '`Code Example!`‸'],
    ['codeLine', '[x]', '`x`‸'],
    ['codeBlock', '[]', '```\nBlock Code Example!\n```‸'],
    ['codeBlock', '[x]', '```\nx\n```‸'],
    ['heading1', '[]', '# Header 1‸'],
    ['heading3', 'mid [dle] line', 'mid ### dle‸ line'],
    ['heading6', '[]', '###### Header 6‸'],
    ['indent1', '[]', '> Indent 1‸'],
    ['indent2', '[x]', '>> x‸'],
    ['list1', '[]', '- List 1‸'],
    ['list2', '[x]', '- - x‸'],
    ['ruler', 'a[selected]b', 'a- - -‸b'],
    ['ruler', '[]', '- - -‸'],
    ['bold', '😀[😀]', '😀**😀**‸'],
  ])('%s on %j', (kind, before, after) => {
    expect(insert(kind, before)).toBe(after);
  });
});

function textarea(value: string, start: number, end = start) {
  const el = document.createElement('textarea');
  el.value = value;
  document.body.append(el);
  el.setSelectionRange(start, end);
  return { current: el };
}

describe('inserters on the text area', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('bold wraps the selection, sets the caret reference and never logs the selected text', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const set = vi.fn();
    const cursor = { current: 0 };
    insertBold(textarea('my secret here', 3, 9), 'my secret here', set, cursor);
    expect(set).toHaveBeenCalledWith('my **secret** here');
    expect(cursor.current).toBe(13);
    expect(JSON.stringify(log.mock.calls)).not.toContain('secret');
  });

  it('headings use the cached selection and do nothing while it is unknown or the pane is gone', () => {
    const set = vi.fn();
    const cursor = { current: 0 };
    insertHeading2(textarea('ab', 0), 'ab', set, cursor, null, 1);
    insertHeading2({ current: null }, 'ab', set, cursor, 1, 1);
    expect(set).not.toHaveBeenCalled();
    insertHeading2(textarea('ab', 0), 'ab', set, cursor, 1, 1);
    expect(set).toHaveBeenCalledWith('a## Header 2b');
  });

  it.each([
    ['a line that has a following line', 'one\ntwo', 3, ['one  \ntwo'], 6],
    ['the last line: a line feed is appended', 'one\ntwo', 7, ['one\ntwo  ', 'one\ntwo  \n'], 10],
    ['mid-line: to the start of the next line', 'ab\ncd', 1, ['a  b\ncd'], 5],
  ])('new line on %s', (_name, text, at, stored, caret) => {
    vi.useFakeTimers();
    const set = vi.fn();
    const cursor = { current: 0 };
    const ref = textarea(text, at);
    insertNewLine(ref, text, set, cursor);
    ref.current.value = stored[0]; // what the framework commits
    vi.runAllTimers();
    expect(set.mock.calls.map((c) => c[0])).toEqual(stored);
    expect(cursor.current).toBe(caret);
    expect(document.activeElement).toBe(ref.current);
  });
});
