import { describe, expect, it } from 'vitest';
import { INSERTERS, formatInsertion, insertNewLine, replaceSelection, type InsertionKind } from './inserters';
import { caretAt, newSession, runCommand } from './session';

// "[...]" marks the selection in `before`, "‸" the caret in `after`.
function insert(kind: InsertionKind, before: string): string {
  const start = before.indexOf('[');
  const end = before.indexOf(']') - 1;
  const text = before.replace('[', '').replace(']', '');
  const out = runCommand({ ...newSession(text), selection: { start, end } }, replaceSelection((s) => formatInsertion(kind, s)))!;
  return out.text.slice(0, out.selection.start) + '‸' + out.text.slice(out.selection.start);
}

describe('the inserters\' texts', () => {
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

describe('inserters as commands', () => {
  it.each([
    ['a line that has a following line', 'one\ntwo', 3, 3, 'one  \ntwo', 6],
    ['the last line: a line feed is appended', 'one\ntwo', 7, 7, 'one\ntwo  \n', 10],
    ['mid-line: to the start of the next line', 'ab\ncd', 1, 1, 'a  b\ncd', 5],
    ['a selection is replaced', 'abXYcd\nz', 2, 4, 'ab  cd\nz', 7],
  ])('new line on %s', (_name, text, start, end, after, caret) => {
    const next = runCommand({ ...newSession(text), selection: { start, end } }, insertNewLine)!;
    expect([next.text, next.selection]).toEqual([after, caretAt(caret)]);
  });

  it('every dialog property has its command, inserting at the selection and recording one change', () => {
    expect(Object.keys(INSERTERS)).toHaveLength(17);
    for (const [command] of Object.values(INSERTERS)) {
      const next = runCommand({ ...newSession('ab'), selection: { start: 1, end: 1 } }, command)!;
      expect(next.text).toMatch(/^a.+b\n?$/s);
      expect(next.history.entries).toHaveLength(2);
    }
    expect(INSERTERS.onInsertH4[1]).toBe('cached');
    expect(INSERTERS.onBold[1]).toBe('live');
  });
});
