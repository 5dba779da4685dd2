import type { Root } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import remarkParse from 'remark-parse';
import { unified } from 'unified';
import { describe, expect, it } from 'vitest';
import { hastOf, markdownSteps, previewProcessor } from './pipeline';
import { MIN_RUN, parseWithPlainRows, withPlainRows } from './tableRows';

// The parser alone, every row through its own machinery.
const reference = unified().use(remarkParse).use(remarkGfm).use(remarkMath).freeze();
const parseAll = (text: string) => reference.parse(text);

const rows = (n: number, row: (i: number) => string = (i) => `| ${i} | item ${i} |  x  y  | |`) =>
  Array.from({ length: n }, (_, i) => row(i + 1)).join('\n');
const HEAD = '| id | name | c | d |\n|---:|:-----|---|--|\n';
const LONG = MIN_RUN * 3;

const CASES: Array<[string, string]> = [
    ['a table alone', HEAD + rows(LONG)],
    ['text before and after, a blank line ending the table', `intro *a*\n\n${HEAD}${rows(LONG)}\n\nafter [x](y)\n`],
    ['a paragraph line ending the table', `${HEAD}${rows(LONG)}\nnot a row\n`],
    ['a heading ending the table', `${HEAD}${rows(LONG)}\n# head\n`],
    ['line feeds and carriage returns', `a\r\n\r\n${HEAD.replace(/\n/g, '\r\n')}${rows(LONG).replace(/\n/g, '\r\n')}\r\nb`],
    ['a lone carriage return after the last row', `${HEAD}${rows(LONG)}\rb`],
    ['rows with syntax among the plain ones', HEAD + rows(LONG, (i) => (i % 20 === 7 ? `| **${i}** | \`c\` | :smile: | $x$ |` : `| ${i} | a |`))],
    ['two tables and more cells than the header', `${HEAD}${rows(LONG)}\n\n${HEAD}${rows(LONG, (i) => `|${i}|a|b|c|d|e|`)}\n`],
    ['rows without cells or with empty ones', HEAD + rows(LONG, (i) => (i % 2 ? '||' : '| | |'))],
    ['characters beyond ASCII', HEAD + rows(LONG, (i) => `| é ${i} | 😀 | ─ |`)],
    ['literal links stay links', HEAD + rows(LONG, (i) => `| www.example.org/${i} | x |`)],
    ['raw HTML around the table', `<div>\n\n${HEAD}${rows(LONG)}\n\n</div>\n\n<object>\n\n${HEAD}${rows(LONG)}\n`],
    ['a table without alignment, in a list after it', `| a | b |\n|---|---|\n${rows(LONG)}\n\n- x\n`],
    // A document's own HTML may carry the property that marks a run's first row: a run's number,
    // something else, a number naming no run.
    [
      'rows of raw HTML carrying the mark of a run',
      `${HEAD}${rows(LONG)}\n${['0', 'x', '1', '9'].map((v) => `| <tr data-plain-run="${v}"> | ${v} |`).join('\n')}\n${rows(LONG)}\n`,
    ],
    ['an HTML table carrying the mark before a long table', `<table><tr data-plain-run="0"><td>a</td></tr></table>\n\n${HEAD}${rows(LONG)}\n`],
];

// Every row through the parser and every step after it.
const wholePipeline = previewProcessor(false);
const htmlOf = (text: string) => wholePipeline.runSync(wholePipeline.parse(text), text);

describe('long tables render to the trees the parser gives', () => {
  it.each(CASES)('%s', (_name, text) => {
    expect(withPlainRows(markdownSteps.parse(text))).toEqual(parseAll(text));
    expect(hastOf(text)).toEqual(htmlOf(text));
  });

  it.each([
    ['pipe lines without a delimiter row (a paragraph)', rows(LONG)],
    ['a table inside a block quote, its rows lazy', `> ${HEAD.replace('\n|', '\n> |')}${rows(LONG)}`],
    ['a table inside a list item', `- a\n\n  ${HEAD.replace('\n|', '\n  |')}${rows(LONG)}`],
    ['a fenced block holding table lines', `\`\`\`\n${HEAD}${rows(LONG)}\n\`\`\`\n`],
    ['an HTML block holding table lines', `<div>\n${HEAD}${rows(LONG)}\n</div>\n`],
  ])('where rows could be anything else: %s', (_name, text) => {
    let whole = 0;
    const tree = parseWithPlainRows(text, (t) => {
      if (t === text) whole++;
      return parseAll(t);
    });
    expect(withPlainRows(tree)).toEqual(parseAll(text));
    expect(whole).toBeLessThanOrEqual(1);
  });

  it('makes the plain rows of a long table without the parser', () => {
    const text = `${HEAD}${rows(1000)}\n`;
    let parsed = 0;
    const tree = parseWithPlainRows(text, (t) => {
      parsed += t.length;
      return parseAll(t) as Root;
    });
    expect(parsed).toBeLessThan(text.length / 10);
    expect(withPlainRows(tree)).toEqual(parseAll(text));
  });

  it('render as the parser would after random edits of a long table', () => {
    // Characters that make or break rows, cells, tables and the blocks around them.
    const pieces = ['|', '-', ':', ' ', '\n', '\n\n', '*', '`', '<td>', '<div>', '> ', '- ', '    ', '\\', 'x'];
    let seed = 20261215;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    // A few edits at a time from the whole table, so that most texts keep long runs of plain rows.
    const start = `intro\n\n${HEAD}${rows(LONG)}\n\nafter\n`;
    let text = start;
    for (let edit = 0; edit < 150; edit++) {
      if (edit % 4 === 0) text = start;
      const at = random(text.length);
      text = random(3) === 0 ? text.slice(0, at) + text.slice(at + 1 + random(4)) : text.slice(0, at) + pieces[random(pieces.length)] + text.slice(at);
      expect(hastOf(text), JSON.stringify(text)).toEqual(htmlOf(text));
    }
  });
});
