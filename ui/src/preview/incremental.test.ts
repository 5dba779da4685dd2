import { toHtml } from 'hast-util-to-html';
import { describe, expect, it, vi } from 'vitest';
import { splitBlocks } from './blocks';
import { runDifferential } from './harness/differential';
import { createRenderSession } from './renderProtocol';
import { FIRST_BLOCKS, renderSteps } from './renderSteps';
import { sampleDocument } from './harness/sampleDocument';
import { createIncrementalCache, joinIncremental, renderIncremental, type IncrementalCache } from './incremental';
import { markdownToHast } from './pipeline';

const full = (text: string) => toHtml(markdownToHast(text));
const incremental = (text: string, cache: IncrementalCache = createIncrementalCache()) =>
  toHtml(joinIncremental(renderIncremental(text, cache)));

const tableRows = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => `| ${from + i} | item ${from + i} |`).join('\n');

const CORPUS: Record<string, string> = {
  'a long table, a row with syntax among its plain rows': `Before\n\n| id | name |\n|---:|---|\n${tableRows(1, 40)}\n| **b** | [x](y) |\n${tableRows(41, 70)}\n\nAfter *text*\n`,
  'reference links': `See [one][], [Two][two], [three] and [missing][nope].

> [two]: https://example.org/quoted "Quoted title"

[one]: <https://example.org/a b?x=1&y=2> 'It''s "one"'

[THREE]: /three
[one]: https://example.org/ignored-second-definition

![image ref][one]`,
  footnotes: `First[^a], second[^b], first again[^a] and an unknown one[^zz].

[^b]: Note b, which points to [^c].

Between paragraphs.

[^a]: Note a with *emphasis*.

    A second paragraph of note a.

        code in note a

[^c]: Nested note c.

[^unused]: Never referenced.

Third use[^a] and ─ box art line [^b]

[^a]: A second definition of a is ignored.`,
  'nested and loose lists': `Intro

- one
- two

- three after a gap
  - nested

  - nested loose

    continued paragraph
1. ordered
2. list

3. loose ordered

* star list
+ plus list

- [ ] task
- [x] done

text
- interrupting list`,
  'HTML blocks': `<div align="center">

![logo](logo.png)

**centered text**

</div>

<!-- a comment

with a blank line -->

<pre>
preformatted

with a blank line
</pre>

Inline <b>bold left open

Next paragraph.

Generic List<String> written in prose.

After it.`,
  'math and diagrams': `Inline $a^2 + b^2 = c^2$.

$$
\\begin{aligned}
x &= 1 \\\\

y &= 2
\\end{aligned}
$$

\`\`\`mermaid
graph TD

  A --> B
\`\`\`

\`\`\`plantuml
[A]->[B]

[B]->[C]
\`\`\`

$$x$$ is inline here`,
  'code, art and the rest': `Setext heading
==============

    indented code

    after a blank line

~~~~ text
~~~ not a closer

~~~~

┌───┐  *kept*
└───┘

| a | b |
|---|---|
| 1 | :smile: |

***

> quote
lazy line

> second quote

\`\`\`js
unclosed fence at the end

still code`,
  'unclosed fence followed by blank lines': 'Text\n\n~~~\ncode\n\n\n',
  'generics in code spans and prose': 'Use `Vec<T>` and `</b>` here.\n\nThen <b>bold\n\nstill bold `x` and List<String>\n\nend',
  'list and HTML left open at the end': 'Note[^n]\n\n[^n]: note\n\n- a\n\n- b\n\n<div>\n\nopen',
};

describe('block splitting', () => {
  it.each([
    ['paragraphs', 'a\n\nb\n\n\nc', 3],
    ['a loose list stays whole', '- a\n\n- b\n\n  more\n\nafter', 2],
    ['a fence with blank lines', '```\na\n\nb\n```\n\nafter', 2],
    ['math with blank lines', '$$\na\n\nb\n$$\n\nafter', 2],
    ['inline math is no fence', '$$x$$ here\n\nafter', 2],
    ['an HTML comment with blank lines', '<!--\n\n-->\n\nafter', 2],
    ['an element left open until closed', '<div>\n\ntext\n\n</div>\n\nafter', 2],
    ['tags in code spans', 'Use `Vec<T>`\n\nafter', 2],
    ['indented lines stay with the block before', 'a\n\n    code\n\n    more\n\nafter', 2],
  ])('%s', (_name, text, count) => {
    expect(splitBlocks(text).length).toBe(count);
  });
});

describe('incremental rendering', () => {
  it.each(Object.entries(CORPUS))('equals the full render: %s', (_name, text) => {
    expect(incremental(text)).toBe(full(text));
  });

  it('equals the full render of a large mixed document, rendered in blocks', async () => {
    const text = sampleDocument(30 * 1024);
    const cache = createIncrementalCache();
    const inBlocks = incremental(text, cache);
    // Each render holds the thread for a while on a busy machine: the runner's messages go between.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(inBlocks).toBe(full(text));
    expect(renderIncremental(text, cache).blocks.length).toBeGreaterThan(100);
  });

  it('re-renders only the edited block, for an edit inside each kind of block', () => {
    // Raw HTML left open and an unclosed fence take in everything after them: those stay last.
    const closing = Object.entries(CORPUS)
      .filter(([name]) => !['generics in code spans and prose', 'list and HTML left open at the end', 'unclosed fence followed by blank lines'].includes(name))
      .map(([, doc]) => doc.replace('Inline <b>bold left open', 'Inline <b>bold</b> closed').replace('List<String>', 'List'))
      .sort((a, b) => Number(a.includes('unclosed fence at the end')) - Number(b.includes('unclosed fence at the end')));
    const text = closing.join('\n\n# Next part\n\n');
    const edits: Array<[string, string]> = [
      ['**centered text**', '**centred text**'],
      ['with a blank line -->', 'with two blank lines -->'],
      ['still code', 'still code!'],
      ['graph TD\n\n  A --> B', 'graph TD\n\n  A --> Z'],
      ['  - nested loose', '  - nested, loose'],
      ['| 1 | :smile: |', '| 2 | :smile: |'],
      ['Note b, which', 'Note b now'],
      ['Third use[^a]', 'Third use[^c]'],
      ['[THREE]: /three', '[THREE]: /third'],
      ['┌───┐  *kept*', '┌────┐ *kept*'],
      ['y &= 2', 'y &= 3'],
    ];
    const cache = createIncrementalCache();
    let current = text;
    expect(incremental(current, cache)).toBe(full(current));
    for (const [from, to] of edits) {
      expect(current).toContain(from);
      current = current.replace(from, to);
      const before = cache.blockRenders;
      expect(incremental(current, cache), `after editing "${from}"`).toBe(full(current));
      const rendered = cache.blockRenders - before;
      // A changed definition reaches every block that may refer to it; other edits stay local.
      if (!from.startsWith('[THREE]') && !from.startsWith('Note b')) expect(rendered, from).toBe(1);
    }
  });
});

describe('differential check', () => {
  // A bounded slice; bench/preview-diff.sh runs the same check for longer with other seeds.
  it('equals the full render on every corpus document and after seeded random edits', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {}); // KaTeX's notes on odd input
    try {
      const report = await runDifferential({ seed: 20261213, documents: 40, edits: 12 });
      expect(report.cases).toBeGreaterThan(1000);
      expect(report.differences.map((d) => ({ text: d.text, previous: d.previous }))).toEqual([]);
    } finally {
      warn.mockRestore();
    }
  });
});

describe('render session', () => {
  it('sends each block once, and a block that comes back at a further place again, under a new id', () => {
    const render = createRenderSession();
    const html = (trees: Array<[number, Parameters<typeof toHtml>[0]]>) => trees.map(([id, tree]): [number, string] => [id, toHtml(tree)]);
    const first = render({ text: 'Para *a*\n\nNote[^n] b\n\n[^n]: note' });
    expect(first.ids).toEqual([0, 1]);
    expect(html(first.trees)).toEqual([[0, '<p>Para <em>a</em></p>'], [1, expect.stringContaining('>1</a></sup> b</p>')]]);
    // Unchanged blocks keep their ids without being sent again, though this side let go of them.
    const second = render({ text: 'Para *a*\n\nNote[^n] b\n\nc\n\n[^n]: note' });
    expect(second.ids).toEqual([0, 1, 2]);
    expect(html(second.trees)).toEqual([[2, '<p>c</p>']]);
    // A copy of a block, and a reference renumbered by one put before it, are made again.
    const third = render({ text: 'Para *a*\n\nFirst[^m]\n\nNote[^n] b\n\nPara *a*\n\nc\n\n[^n]: note\n\n[^m]: m' });
    expect(third.ids[0]).toBe(0);
    expect(third.ids.slice(-1)).toEqual([2]);
    const sent = new Map(html(third.trees));
    expect(sent.get(third.ids[3])).toBe('<p>Para <em>a</em></p>');
    expect(sent.get(third.ids[2])).toContain('>2</a></sup> b</p>');
    expect([...sent.keys()].sort()).toEqual([third.ids[1], third.ids[2], third.ids[3]].sort());
  });
});

describe('render steps', () => {
  it('render a large change from its start outward, and a small one at once', () => {
    const text = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} ${'x'.repeat(90)}`).join('\n\n');
    const steps = renderSteps(null, text, 1000);
    expect(steps.length).toBeGreaterThan(3);
    expect(steps[steps.length - 1]).toBe(text);
    steps.slice(0, -1).forEach((step, i) => {
      expect(text.startsWith(step) && step.endsWith('\n\n')).toBe(true);
      if (i > 0) expect(step.length).toBeGreaterThan(steps[i - 1].length);
    });
    const edited = text.replace('Paragraph 20', 'Paragraph twenty');
    expect(renderSteps(text, edited, 1000)).toEqual([edited]);
  });

  it('end the first step after a screenful of blocks when they are short', () => {
    const text = Array.from({ length: 20000 }, (_, i) => `- item ${i}`).join('\n\n');
    const [first] = renderSteps(null, text);
    expect(first).toBe(text.slice(0, text.indexOf(`- item ${FIRST_BLOCKS}`)));
  });
});
