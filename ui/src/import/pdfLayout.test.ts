import { describe, expect, it } from 'vitest';
import { itemsOfOcrLines } from './ocr';
import { findTables, groupLines, layoutBlocks, pageLines, type PdfTextItem } from './pdfLayout';

const item = (text: string, x: number, y: number, fontSize = 12, fontName = 'Helvetica'): PdfTextItem => ({
  text, x, y, width: text.length * 6, height: fontSize, fontSize, fontName, isBold: false, isItalic: false,
});
const texts = (items: PdfTextItem[]) => groupLines(items).map((l) => l.items.map((i) => i.text).join('|'));

describe('page layout', () => {
  it.each([
    ['3 units apart share a line, read left to right', [item('b', 80, 100), item('a', 10, 97)], ['a|b']],
    ['3.5 apart from the first item start a new line', [item('a', 10, 100), item('b', 80, 96.5)], ['a', 'b']],
    ['the anchor is the line\'s first item, not its last', [item('a', 10, 100), item('b', 20, 97.5), item('c', 30, 95.5)], ['a|b', 'c']],
  ])('%s', (_name, items, expected) => {
    expect(texts(items)).toEqual(expected);
  });

  it('the same items in any order give the same lines', () => {
    const items = [item('a', 10, 100), item('b', 50, 101), item('c', 90, 99), item('d', 10, 80)];
    const once = texts(items);
    expect(texts([...items].reverse())).toEqual(once);
    expect(once).toEqual(['a|b|c', 'd']);
  });

  it('headings by size against the body: twice is level 1, 1.09 times a paragraph', () => {
    const lines = groupLines([item('Big', 10, 700, 24), item('Small', 10, 650, 13.08), ...[1, 2, 3].map((n) => item(`body ${n}`, 10, 600 - n * 20))]);
    const blocks = layoutBlocks(lines, []);
    expect(blocks.slice(0, 2)).toMatchObject([{ type: 'heading', level: 1, text: 'Big' }, { type: 'paragraph', text: 'Small' }]);
  });

  it('tables: a lone two-column line and a run whose later row fills more cells stay text', () => {
    const lone = groupLines([item('Left', 10, 700), item('Right', 200, 700), item('plain', 10, 680)]);
    expect(findTables(lone).tables).toEqual([]);
    const uneven = groupLines([item('A', 10, 700), item('B', 200, 700), item('1', 10, 680), item('2', 200, 680), item('3', 400, 680)]);
    expect(findTables(uneven).tables).toEqual([]);
    // Blank runs between words take no column of their own.
    const spaced = groupLines([item('Key', 10, 700), item(' ', 100, 700), item('Value', 200, 700), item('k', 10, 680), item('v', 200, 680)]);
    expect(findTables(spaced).tables).toEqual([{ type: 'table', headers: ['Key', 'Value'], rows: [['k', 'v']] }]);
  });

  it('reads two columns left then right, also when their lines do not share baselines; a title across them stays on top', () => {
    const left = ['the left column starts the text', 'the left column goes on for a while', 'the left column ends its share here'];
    const right = ['the right column takes over now', 'the right column adds its second line', 'the right column closes the page'];
    const items = [
      item('A title that runs across both columns of the page', 40, 760, 12),
      ...left.map((t, i) => item(t, 40, 700 - 20 * i)),
      ...right.map((t, i) => item(t, 300, 693 - 20 * i)),
    ];
    expect(pageLines(items).map((l) => l.items.map((i) => i.text).join(''))).toEqual([
      'A title that runs across both columns of the page',
      ...left,
      ...right,
    ]);
    // Short cells on both sides are a table's, not columns of text: the lines stay as they are.
    const table = [item('Key', 40, 700), item('Value', 300, 700), item('a', 40, 680), item('1', 300, 680), item('b', 40, 660), item('2', 300, 660)];
    expect(texts(table)).toEqual(pageLines(table).map((l) => l.items.map((i) => i.text).join('|')));
  });

  it('recognised lines become one item each, placed top to bottom in page space', () => {
    const items = itemsOfOcrLines(
      [
        { text: 'First  line\n', bbox: { x0: 100, y0: 100, x1: 500, y1: 140 } },
        { text: '  ', bbox: { x0: 0, y0: 0, x1: 1, y1: 1 } },
        { text: 'Second line', bbox: { x0: 100, y0: 200, x1: 400, y1: 240 } },
      ],
      800,
    );
    expect(items.map((i) => [i.text, i.x, i.y, i.fontSize])).toEqual([
      ['First line', 50, 730, 20],
      ['Second line', 50, 680, 20],
    ]);
    expect(texts(items)).toEqual(['First line', 'Second line']);
  });
});
