import commonmark from 'commonmark-spec';
import type { Nodes } from 'hast';
import { toHtml } from 'hast-util-to-html';
import { describe, expect, it } from 'vitest';
import { hastOf, markdownToHast } from './pipeline';
import { createRenderSession, leaveOut } from './renderProtocol';
import { random } from './harness/differential';
import { boundMarkdown, MAX_DELIMITERS, MAX_LAZY_LINES, MAX_NESTING, MAX_UNDERLINES } from '../markdown/bounds';

const textOf = (node: Nodes): string =>
  node.type === 'text' ? node.value : 'children' in node ? node.children.map(textOf).join('') : '';

/** How deep elements named `tag` stand inside one another. */
function depthOf(node: Nodes, tag: string): number {
  if (!('children' in node)) return 0;
  const own = node.type === 'element' && node.tagName === tag ? 1 : 0;
  return own + Math.max(0, ...node.children.map((child) => depthOf(child, tag)));
}

function count(node: Nodes, tag: string): number {
  if (!('children' in node)) return 0;
  const own = node.type === 'element' && node.tagName === tag ? 1 : 0;
  return own + node.children.reduce((sum, child) => sum + count(child, tag), 0);
}

/** Lines that may stand among a paragraph's lazy lines: each ends it, goes on with it, or looks as if it might. */
const LAZY_LINE_KINDS = [
  // Thematic breaks and underlines
  '___', '***', '* * *', '- - -', '_ _ _', '---', '--', '-', '===', '=', '  ***', '    ***',
  // Fences, with and without an end
  '```', '~~~', '```js', '$$', '``` a`b', '    ```',
  // Headings, and lines that only look like them
  '# h', '### h #', '#h', '####### h',
  // Tables: rows, delimiter rows, cells without pipes
  '| a | b |', '|---|---|', '| - |', '|---|', 'a | b', '--|--', ':-:',
  // Containers: quotes, list items that may or may not interrupt a paragraph
  '> q', '   > q', '    > q', '\t> q', '>', '- i', '    - i', '* i', '+ i', '1. i', '2. i', '1) i', '-', '1.', '- [ ] t',
  // Raw HTML that starts a block, and tags that end a paragraph only where it is lazy
  '<div>', '</div>', '<!-- c -->', '<span>', '</span>', '<a href="x">', '<br/>', '<x-y a=\'>\'>', '<span> text',
  // Definitions, code and the rest
  '[^1]: note', '[x]: /u', '    code', '\tcode', '$$ a $$', '',
];

/**
 * Seeded documents: a paragraph in containers, 101 to 140 lazy lines (lines without some of its
 * markers), a few lines that keep more of them, and lines of the kinds above among them.
 */
function lazyDocuments(seed: number, count: number): string[] {
  const next = random(seed);
  const pick = <T,>(items: readonly T[]): T => items[Math.floor(next() * items.length)];
  // The first line's markers, and what lines that go on with its paragraph may keep of them.
  const containers: Array<[string, string[]]> = [
    ['> ', ['']], ['- ', ['', ' ', '  ']], ['10. ', ['', '  ', '    ']],
    ['> > ', ['', '> ', '>']], ['- > ', ['', '  ']], ['1. > ', ['', '   ']],
    ['> - ', ['', '> ', '>']], ['> 1. ', ['', '> ', '>    ']], ['- - ', ['', '  ', '    ']],
    ['  - ', ['', '  ', '    ']], ['   > ', ['', '>']], ['-\t', ['', '  ', '\t']], ['>\t', ['', '>']],
    ['> - > ', ['', '> ', '>   ', '>   > ']], ['- > 1. ', ['', '  > ', '  >    ', '  ']],
  ];
  const words = ['b', 'text c', ' d', 'f *g* h'];
  return Array.from({ length: count }, () => {
    const [first, kept] = pick(containers);
    const lines = Array.from({ length: 101 + Math.floor(next() * 40) }, () => pick(words));
    const place = (line: string) => lines.splice(Math.floor(next() * lines.length), 0, line);
    for (let more = Math.floor(next() * 10); more > 0; more--) place(pick(kept) + pick(words));
    for (let special = 1 + Math.floor(next() * 4); special > 0; special--) {
      // Most after the bound, where the markers are given.
      const at = next() < 0.2 ? Math.floor(next() * lines.length) : 95 + Math.floor(next() * (lines.length - 90));
      lines.splice(at, 0, pick(kept) + pick(LAZY_LINE_KINDS));
    }
    return `${next() < 0.3 ? 'intro\n\n' : ''}${first}a\n${lines.join('\n')}\n`;
  });
}

/** A document of `lazyDocuments` told in short: the numbers and lines of all but its words. */
const outline = (text: string): string =>
  text
    .split('\n')
    .map((line, i) => (/^[> ]*(?:b|text c|d|f \*g\* h)$/.test(line) ? '' : `${i + 1}: ${line}`))
    .filter(Boolean)
    .join(' / ');

const levels = 3 * MAX_NESTING;
const repeat = (unit: string, times: number) => unit.repeat(times);

describe('bounds of the Markdown renderer', () => {
  it('leave real Markdown as it is: every CommonMark example, and a long document of every construct', () => {
    const examples = commonmark.tests.map((t: { markdown: string }) => t.markdown.replace(/→/g, '\t'));
    const document = [
      '# Title\n\n> quote with *emphasis*, `code` and a [link](https://example.org)\n> > nested\n',
      Array.from({ length: 12 }, (_, i) => `${'  '.repeat(i)}- level ${i} with **strong** and _em_`).join('\n'),
      '| a | b |\n|---|---|\n' + Array.from({ length: 800 }, (_, i) => `| [row ${i}](#r${i}) | *x* \`y\` |`).join('\n'),
      Array.from({ length: 600 }, (_, i) => `- [item ${i}](https://example.org/${i}) with *a* and \`b\``).join('\n'),
      '```c\n' + repeat('int *p[4] = { &a[0], `x`, *q };\n', 800) + '```',
      '    indented *code* [x] `y`\n'.repeat(900),
      '<div>\n' + repeat('<span>*a* [b]</span>\n', 900) + '</div>',
    ].join('\n\n');
    for (const text of [...examples, document]) expect(boundMarkdown(text)).toEqual({ text, limits: [] });
  });

  it.each([
    ['block quotes', repeat('>', levels) + ' a', 'blockquote'],
    ['block quotes over several lines', `${repeat('> ', levels)}a\n${repeat('>', levels)} b\nlazy`, 'blockquote'],
    ['list items by indentation', Array.from({ length: levels }, (_, i) => `${'  '.repeat(i)}- a`).join('\n'), 'ul'],
    ['ordered items by indentation', Array.from({ length: levels }, (_, i) => `${'   '.repeat(i)}1. a`).join('\n'), 'ol'],
    ['list items on one line', repeat('- ', levels) + 'a', 'ul'],
    ['items and quotes in turn', repeat('> 1. ', levels / 2) + 'a', 'blockquote'],
    ['items in a quote by indentation', Array.from({ length: levels }, (_, i) => `> ${'  '.repeat(i)}* a`).join('\n'), 'ul'],
  ])('stop nesting at the bound and show the rest as text: %s', (_name, text, tag) => {
    const bounded = boundMarkdown(text);
    expect(bounded.limits).toEqual([{ kind: 'nesting', line: expect.any(Number) as number }]);
    const tree = markdownToHast(text);
    expect(depthOf(tree, 'blockquote') + depthOf(tree, 'ul') + depthOf(tree, 'ol')).toBeLessThanOrEqual(MAX_NESTING);
    expect(depthOf(tree, tag)).toBeGreaterThan(MAX_NESTING / 3);
    // Nothing is lost: what is past the bound stands as text.
    expect(textOf(tree)).toMatch(/[>*-]|1\./);
    expect(boundMarkdown(bounded.text).text).toBe(bounded.text);
  });

  const past = MAX_DELIMITERS + 1000;
  it.each([
    ['emphasis', repeat('*a* ', past / 2), 'em', '*a* *a*'],
    ['strong emphasis with underscores', repeat('__a__ ', past / 4), 'strong', '__a__ __a__'],
    ['code spans', repeat('`a` ', past / 2), 'code', '`a` `a`'],
    ['links', repeat('[a](b) ', past / 2), 'a', '[a](b) [a](b)'],
    ['strikethrough', repeat('~~a~~ ', past / 4), 'del', '~~a~~ ~~a~~'],
    ['math', repeat('$a$ ', past / 2), 'span', '$a$ $a$'],
  ])('keep the first delimiters of a paragraph and show the rest as text: %s', (_name, text, tag, tail) => {
    const bounded = boundMarkdown(text);
    expect(bounded.limits).toEqual([{ kind: 'delimiters', line: 1 }]);
    const tree = markdownToHast(text);
    expect(count(tree, tag)).toBeGreaterThan(0);
    expect(textOf(tree).trimEnd().endsWith(tail)).toBe(true);
  });

  it('count delimiters by paragraph, table row and list item, and say where the bound was passed', () => {
    const row = `| ${repeat('*a* ', 200)} |`;
    const table = `| h |\n|---|\n${Array.from({ length: 50 }, () => row).join('\n')}`;
    const items = Array.from({ length: 50 }, () => `- ${repeat('`a` ', 200)}`).join('\n');
    expect(boundMarkdown(`${table}\n\n${items}`).limits).toEqual([]);
    const paragraph = Array.from({ length: 60 }, () => repeat('*a* ', 20)).join('\n');
    expect(boundMarkdown(`intro\n\n${paragraph}`).limits).toEqual([{ kind: 'delimiters', line: 3 + Math.floor(MAX_DELIMITERS / 40) }]);
  });

  it.each([
    ['"=" underlines', 'a\n=\n', 'h1'],
    ['"-" underlines', 'a\n-\n', 'h2'],
    ['long underlines in a quote', '> a\n> ---\n', 'h2'],
  ])('keep the first underlined headings of a run and show the rest of the run as text: %s', (_name, unit, tag) => {
    const text = `intro\n\n${repeat(unit, MAX_UNDERLINES + 50)}`;
    const bounded = boundMarkdown(text);
    expect(bounded.limits).toEqual([{ kind: 'underlines', line: 4 + 2 * MAX_UNDERLINES }]);
    const tree = markdownToHast(text);
    expect(count(tree, tag)).toBe(MAX_UNDERLINES);
    // The escaped underlines stay in the text of the paragraph they now belong to.
    expect(textOf(tree).trimEnd().endsWith(unit.trim().split('\n')[1].replace('> ', ''))).toBe(true);
    expect(boundMarkdown(bounded.text).text).toBe(bounded.text);
    // A blank line ends a run; so does a line that is not part of one.
    expect(boundMarkdown(repeat(`${repeat(unit, MAX_UNDERLINES)}\n`, 3)).limits).toEqual([]);
    expect(boundMarkdown(repeat(unit, MAX_UNDERLINES) + '```\n' + repeat(unit, MAX_UNDERLINES)).limits).toEqual([]);
  });

  it.each([
    ['a block quote', '> a\n', 'b', '> b'],
    ['a list item', '- a\n', 'b', '  b'],
    ['an item in a quote, whose marker the lines keep', '> 1. a\n', '> b', '>    b'],
    ['a quote in an item', '- > a\n', 'b', '  > b'],
    ['nested quotes, lines keeping one marker', '> > a\n', '>b', '>> b'],
  ])('give the lazy lines of a paragraph past the bound their markers, as it renders: %s', (_name, first, lazy, marked) => {
    const lines = (line: string, times: number) => repeat(`${line}\n`, times);
    const text = first + lines(lazy, MAX_LAZY_LINES + 50);
    const bounded = boundMarkdown(text);
    expect(bounded).toEqual({ text: first + lines(lazy, MAX_LAZY_LINES) + lines(marked, 50), limits: [] });
    expect(toHtml(hastOf(bounded.text))).toBe(toHtml(hastOf(text)));
    // A blank line ends a paragraph, and with it the count.
    const paragraphs = repeat(`${first}${lines(lazy, MAX_LAZY_LINES)}\n`, 3);
    expect(boundMarkdown(paragraphs).text).toBe(paragraphs);
  });

  it('render seeded documents with long lazy paragraphs as written, whatever ends or goes on with them', () => {
    const differences: string[] = [];
    let acted = 0;
    for (const text of lazyDocuments(20261216, 400)) {
      const bounded = boundMarkdown(text).text;
      if (bounded === text) continue;
      acted++;
      if (toHtml(hastOf(bounded)) !== toHtml(hastOf(text))) differences.push(outline(text));
    }
    expect(differences.slice(0, 3)).toEqual([]);
    expect(acted).toBeGreaterThan(150);
  });

  it('escape nothing inside code, and do not let a fence that the parser closes hide a paragraph', () => {
    const fenced = '```\n' + repeat('*a* ', past) + '\n```';
    expect(boundMarkdown(fenced).limits).toEqual([]);
    // The fence belongs to the item; the unindented line after it ends both.
    expect(boundMarkdown(`- \`\`\`\n${repeat('*a* ', past)}`).limits).toEqual([{ kind: 'delimiters', line: 2 }]);
  });

  it('reach the preview through its render session, which says which bound was passed', () => {
    const render = createRenderSession();
    expect(render({ text: `Keep me\n\n${repeat('>', levels)} deep` }).limits).toEqual([{ kind: 'nesting', line: 3 }]);
    expect(render({ text: `Keep me\n\n${repeat('[a', past)}` }).limits).toEqual([{ kind: 'delimiters', line: 3 }]);
    expect(render({ text: 'Keep me' }).limits).toEqual([]);
  });
});

describe('parts left out of the preview', () => {
  const text = '# Before\n\nx <!-- stuck\nsecond line\n\nAfter.\n';
  const stuck = 'x <!-- stuck\nsecond line\n\n';

  it('are the parts the renderer says it works on, and the rest is rendered without them', () => {
    const parts: string[] = [];
    createRenderSession()({ text }, (part) => parts.push(part));
    // Each told part stands in the text from the start of a line; the stuck paragraph is one.
    for (const part of parts) expect(text.startsWith(part) || text.includes(`\n${part}`), part).toBe(true);
    expect(parts).toContain(stuck);

    const reply = createRenderSession()({ text, skip: [stuck] });
    const shown = reply.trees.map(([, tree]) => textOf(tree)).join('|');
    expect(shown).toBe('Before|After.');
    expect(reply.limits).toEqual([{ kind: 'time', line: 3, to: 4 }]);
  });

  it('take a run of footnote notes as one part, so that what follows the notes is shown without them', () => {
    const n = 30;
    const references = Array.from({ length: n }, (_, i) => `[^${i + 1}]`).join('');
    const notes = `${Array.from({ length: n }, (_, i) => `[^${i + 1}]: Note ${i + 1}.`).join('\n\n')}\n\n    More of note ${n}.\n\n`;
    const notesText = `Keep me\n\n${references}\n\n${notes}After the notes.\n`;
    const parts: string[] = [];
    createRenderSession()({ text: notesText }, (part) => parts.push(part));
    // Whatever the renderer works on within the notes, it tells the whole run of them.
    expect(parts.filter((part) => part.includes(']: Note')).every((part) => part.includes(notes))).toBe(true);
    expect(parts).toContain(notes);
    expect(parts[parts.length - 1]).toBe(notes);
    // Told once while the work stays on it, not once a note.
    expect(parts.filter((part, i) => part === parts[i - 1])).toEqual([]);

    const reply = createRenderSession()({ text: notesText, skip: [notes] });
    const shown = reply.trees.map(([, tree]) => textOf(tree)).join('|');
    expect(shown).toBe(`Keep me|${references}|After the notes.`);
    expect(reply.limits).toEqual([{ kind: 'time', line: 5, to: 4 + 2 * n + 1 }]);
  });

  it.each([
    ['a part where it stands', 'a\n\nbad\n\nc', ['bad\n\n'], 'a\n\n\n\nc', [[3, 3]]],
    ['line breaks of every kind kept', 'a\r\n\r\nbad\rstill\r\n\r\nc', ['bad\rstill\r\n\r\n'], 'a\r\n\r\n\r\r\n\r\nc', [[3, 4]]],
    ['every place of the part', 'bad\n\nok\n\nbad\n\n', ['bad\n\n'], '\n\nok\n\n\n\n', [[1, 1], [5, 5]]],
    ['the part at the end, without a line break', 'ok\n\nbad', ['bad'], 'ok\n\n', [[3, 3]]],
    ['not inside a line', 'a bad\n\nc', ['bad'], 'a bad\n\nc', []],
    ['a part of blank lines alone never', 'a\n\n\nb', ['\n\n'], 'a\n\n\nb', []],
  ])('%s', (_name, input, skip, expected, lines) => {
    const { text: kept, left } = leaveOut(input, skip);
    expect(kept).toBe(expected);
    expect(left.map(({ line, to }) => [line, to])).toEqual(lines);
  });
});
