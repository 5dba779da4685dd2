import { describe, expect, it } from 'vitest';
import { handleEditorKey } from './keyHandling';
import { formatTableRows } from './tableFormat';

// Cases are written with "‸" for a caret and "[...]" for a selection.
function parse(marked: string) {
  const caret = marked.indexOf('‸');
  if (caret >= 0) {
    return { text: marked.replace('‸', ''), selectionStart: caret, selectionEnd: caret };
  }
  const start = marked.indexOf('[');
  const end = marked.indexOf(']') - 1;
  return { text: marked.replace('[', '').replace(']', ''), selectionStart: start, selectionEnd: end };
}

function run(key: string, marked: string): string | null {
  const input = parse(marked);
  const edit = handleEditorKey({ ...input, key });
  if (!edit) return null;
  // the change alone turns the old text into the new one
  const { from = 0, to = 0, insert = '' } = edit.change ?? {};
  expect(input.text.slice(0, from) + insert + input.text.slice(to)).toBe(edit.text);
  if (edit.caret === null) return edit.text;
  return edit.text.slice(0, edit.caret) + '‸' + edit.text.slice(edit.caret);
}

describe('Enter', () => {
  it.each([
    ['- item‸', '- item\n- ‸'],
    ['- - item‸', '- - item\n- - ‸'],
    ['- - - item‸', '- - - item\n- - - ‸'],
    ['- ‸', '- \n- ‸'],
    ['  - indented‸', '  - indented\n‸'],
    ['* star‸', '* star\n‸'],
    ['1. numbered‸', '1. numbered\n‸'],
    ['> quote‸', '> quote   \n> ‸'],
    ['>> quote‸', '>> quote   \n>> ‸'],
    ['> > quote‸', '> > quote   \n>> ‸'],
    ['>>> quote‸', '>>> quote   \n>>> ‸'],
    ['> > > quote‸', '> > > quote   \n>>> ‸'],
    ['>>>tight‸', '>>>tight   \n>> ‸'],
    ['plain‸ text', 'plain\n‸ text'],
    ['first\n- a‸\nlast', 'first\n- a\n- ‸\nlast'],
    ['- a[bc]d', '- a\n- ‸d'],
    ['- 😀 é‸', '- 😀 é\n- ‸'],
    ['‸\n- a', '\n‸\n- a'],
  ])('%j -> %j', (before, after) => {
    expect(run('Enter', before)).toBe(after);
  });

  it.each([
    [
      'after the last pipe: empty row as wide as the widest row, whole table re-formatted',
      '| Name | Age |\n|---|:-:|\n| Alice | 30 |‸',
      '| Name  | Age |\n|-------|:---:|\n| Alice | 30  |\n| ‸      |     |',
    ],
    ['ragged rows', '| a |\n| b | c |‸', '| a |\n| b | c |\n| ‸  |   |'],
    ['row inserted below the caret row, not at the end', '| a |‸\n| b |', '| a |\n| ‸  |\n| b |'],
    ['caret after an inner pipe', '| a |‸ b |', '| a | b |\n| ‸  |   |'],
    ['table on the first line', '| x | y |‸', '| x | y |\n| ‸  |   |'],
    ['below one empty first line', '\n| x | y |‸', '\n| x | y |\n| ‸  |   |'],
    [
      'block bounded by other lines; text around kept',
      'intro\n|a|b|‸\n\nafter',
      'intro\n| a | b |\n| ‸  |   |\n\nafter',
    ],
    ['closing pipe added to rows without one', '| a | b\n| c |‸', '| a | b |\n| c |\n| ‸  |   |'],
    ['inside a cell: plain line feed', '| a‸b |', '| a\n‸b |'],
  ])('table: %s', (_name, before, after) => {
    expect(run('Enter', before)).toBe(after);
  });
});

describe('pipe key', () => {
  it.each([
    ['closes and formats an open row', '| a |b‸', '| a | b |‸'],
    ['second pipe of a row', '| a‸', '| a |‸'],
    [
      'formats the whole block, caret after the typed pipe',
      '| Name | Age |\n|---|:-:|\n| Alice‸',
      '| Name  | Age |\n|-------|:---:|\n| Alice |‸',
    ],
    ['selection kept, pipe typed at its start', '| a[b] |', '| a |‸ b |'],
    ['white space before the first pipe is a cell', '  | a‸', '  | a |‸'],
    ['block below an empty first line', '\n|x‸\nafter', '\n| x |‸\nafter'],
  ])('%s', (_name, before, after) => {
    expect(run('|', before)).toBe(after);
  });

  it('is left to the text area off a table line', () => {
    expect(run('|', 'text‸')).toBeNull();
    expect(run('|', 'a | b‸')).toBeNull();
  });
});

describe('Tab', () => {
  it.each([
    ['to the next cell, text unchanged', '| a‸ | b |', '| a | ‸b |'],
    ['at the closing pipe of the last row line', '| a | b ‸|', '| a | b |‸'],
    ['closing pipe mid-document stays on its line', '| a ‸|\nx', '| a |‸\nx'],
    ['from the end of a row to the next row', '| a | b |‸\n| c | d |', '| a | b |\n| ‸c | d |'],
    ['row followed by other text: four spaces', '| a | b |‸\ntext', '| a | b |    ‸\ntext'],
    ['ordinary line: four spaces', 'plain‸', 'plain    ‸'],
    ['replaces the selection', 'p[lai]n', 'p    ‸n'],
    ['a lone pipe is no table row', '|‸', '|    ‸'],
  ])('%s', (_name, before, after) => {
    expect(run('Tab', before)).toBe(after);
  });

  it('does nothing at the end of a table that ends the document', () => {
    expect(handleEditorKey({ ...parse('| a | b |‸'), key: 'Tab' })).toEqual({
      text: '| a | b |',
      change: null,
      caret: null,
    });
  });
});

describe('keys left to the browser', () => {
  it.each(['Enter', 'Tab', '|'])('%s while an input method is composing', (key) => {
    expect(handleEditorKey({ ...parse('| a | b |‸'), key, isComposing: true })).toBeNull();
  });

  it('other keys', () => {
    expect(run('a', '- item‸')).toBeNull();
  });
});

describe('formatTableRows', () => {
  it.each([
    [
      'header, rule row and body; widths are the widest trimmed cell',
      [
        ['', 'Name', 'Age', ''],
        ['', '---', ':-:', ''],
        ['', 'Alice', '30', ''],
      ],
      ['| Name  | Age |', '|-------|:---:|', '| Alice | 30  |'],
    ],
    [
      'rules keep their alignment and fill the column',
      [
        ['', 'abcdef', 'abcdef', 'abcdef', 'abcdef', ''],
        ['', ':-', '-:', ':-:', '-', ''],
      ],
      ['| abcdef | abcdef | abcdef | abcdef |', '|:-------|-------:|:------:|--------|'],
    ],
    ['a rule counts as 3 wide', [['', 'a', ''], ['', ':-:', '']], ['| a   |', '|:---:|']],
    [
      'a left rule without closing pipe stays without it',
      [
        ['', ' a ', ' bbbb ', ''],
        ['', '---', ':--'],
      ],
      ['| a   | bbbb |', '|-----|:-----'],
    ],
    ['colons alone are text', [['', ':', ''], ['', '::', '']], ['| :  |', '| :: |']],
    ['ragged rows measured by position', [['', 'a', ''], ['', 'bb', 'c', '']], ['| a  |', '| bb | c |']],
    ['UTF-16 code units', [['', '😀', ''], ['', 'ab', '']], ['| 😀 |', '| ab |']],
    ['white space outside the pipes is a cell', [['  ', 'a', '']], ['  | a |']],
  ])('%s', (_name, rows, lines) => {
    expect(formatTableRows(rows)).toEqual(lines);
  });
});
