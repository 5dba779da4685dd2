import type { Element, Nodes, Root } from 'hast';
import { toHtml } from 'hast-util-to-html';
import rehypeRaw from 'rehype-raw';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { VFile } from 'vfile';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { commonMarkExamples, extensionCases } from './harness/diffCorpus';
import { sampleDocument } from './harness/sampleDocument';
import { afterRawSteps, hasRawHtml, markdownSteps, markdownToHast, parseRawHtml, toHtmlTreeOptions } from './pipeline';
import { remarkListBreak } from './remarkListBreak';

const html = (md: string) => toHtml(markdownToHast(md));
const dom = (md: string) => {
  const div = document.createElement('div');
  div.innerHTML = html(md);
  return div;
};

describe('box-drawing paragraphs', () => {
  it('show the source exactly as typed, markers and runs of spaces kept, references decoded', () => {
    const art = '┌─*bold*──┐   _x_\n│ a\\b  &amp; │\n└────────┘';
    const pre = dom(`intro\n\n${art}\n\nafter`).querySelector('pre.ascii-art');
    expect(pre?.textContent).toBe(art.replace('&amp;', '&'));
  });

  it('apply to one box character among ordinary words', () => {
    const d = dom('plain words ─ here with *emphasis*');
    expect(d.querySelector('pre.ascii-art')?.textContent).toBe('plain words ─ here with *emphasis*');
    expect(d.querySelector('em')).toBeNull();
  });

  it.each([
    ['a fenced block', '```\n┌──┐\n```'],
    ['a table', '| a | b |\n|---|---|\n| ─ | x |'],
  ])('do not apply inside %s', (_name, md) => {
    expect(dom(md).querySelector('.ascii-art')).toBeNull();
  });
});

describe('list breaks', () => {
  it('mark the first item after a blank line, and nothing in tight lists', () => {
    const d = dom('- a\n- b\n\n- c\n- d');
    const classes = [...d.querySelectorAll('li')].map((li) => li.className);
    expect(classes).toEqual(['', '', 'list-break', '']);
  });

  it('mark the first item of a top-level list that follows a block after a blank line', () => {
    const d = dom('para\n\n1. one\n2. two\n\ntext\n- tight');
    expect([...d.querySelectorAll('li')].map((li) => li.className)).toEqual(['list-break', '', '']);
  });

  it('replace other item classes and keep footnote ids', () => {
    const d = dom('- [ ] a\n\n- [x] b\n\nNote[^n].\n\n[^n]: the note');
    const items = [...d.querySelectorAll('li')];
    expect(items[0].className).toBe('task-list-item');
    expect(items[1].className).toBe('list-break');
    const ref = d.querySelector('a[data-footnote-ref]')!.getAttribute('href')!;
    expect(d.querySelector(`li[id="${ref.slice(1)}"]`)).not.toBeNull();
  });
});

describe('code', () => {
  it.each([
    ['inline code', 'say `hi` now', 'code', 'inline-code'],
    ['a fenced block with a language', '```ts\nlet a = 1\n```', 'pre > code', 'code-block language-ts'],
    ['an indented block', '    x = 1', 'pre > code', 'code-block'],
    ['raw HTML code outside pre', '<code class="k">x</code>', 'code', 'inline-code k'],
  ])('%s gets its class', (_name, md, selector, className) => {
    expect(dom(md).querySelector(selector)?.className).toBe(className);
  });

  it('wraps every preformatted block in a code-block container', () => {
    expect(dom('```mermaid\ngraph TD\n```').querySelector('pre')?.className).toBe('code-block-container');
  });
});

describe('addresses', () => {
  it.each([
    ['![a](data:image/png;base64,AAAA)', 'img', 'src', 'data:image/png;base64,AAAA'],
    ['![a](blob:http://x/1)', 'img', 'src', 'blob:http://x/1'],
    ['![a](pics/a.png)', 'img', 'src', 'pics/a.png'],
    ['[a](HTTPS://x.org)', 'a', 'href', 'HTTPS://x.org'],
    ['[a](mailto:a@b.c)', 'a', 'href', 'mailto:a@b.c'],
    ['[a](tel:+123)', 'a', 'href', 'tel:+123'],
    ['[a](file:///etc/passwd)', 'a', 'href', ''],
    ['[a](data:text/html,x)', 'a', 'href', ''],
    ['<a href="file:///x">a</a>', 'a', 'href', ''],
    ['<img src="file:///x.png">', 'img', 'src', ''],
  ])('%s', (md, selector, attribute, expected) => {
    expect(dom(md).querySelector(selector)?.getAttribute(attribute) ?? '').toBe(expected);
  });
});

describe('raw HTML', () => {
  const vectors = [
    '<script>alert(1)</script>',
    '<img src=x onerror="alert(1)">',
    '<a href="javascript:alert(1)">x</a>',
    '<a href="  JaVa\tscript:alert(1)">x</a>',
    '<iframe srcdoc="<script>alert(1)</script>"></iframe>',
    '<div><iframe src="https://evil.example"></iframe></div>',
    '<object data="x.swf"></object><embed src="x.swf"><applet code="x"></applet>',
    '<frameset><frame src="x"></frameset>',
    '<base href="https://evil.example/">',
    '<meta http-equiv="refresh" content="0;url=https://evil.example">',
    '<link rel="stylesheet" href="https://evil.example/x.css">',
    '<form action="https://evil.example"><button formaction="javascript:alert(1)">go</button></form>',
    '<svg><script>alert(1)</script><a href="javascript:alert(1)"><text>x</text></a></svg>',
    '<svg><animate attributeName="href" values="x;javascript:alert(1)"/></svg>',
    '<details open ontoggle="alert(1)">x</details>',
    '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>',
    '<template><script>alert(1)</script></template>',
  ];

  // The tree itself is checked: the preview builds elements from it and never reparses HTML.
  const elements = (node: Nodes): Element[] =>
    'children' in node
      ? node.children.flatMap((c) => (c.type === 'element' ? [c, ...elements(c), ...(c.content ? elements(c.content) : [])] : []))
      : [];

  it.each(vectors)('cannot run or load anything: %s', (md) => {
    for (const el of elements(markdownToHast(`text\n\n${md}\n`))) {
      expect(el.tagName).not.toMatch(/^(script|iframe|frame|frameset|object|embed|applet|base|meta|link|form)$/i);
      for (const [name, value] of Object.entries(el.properties)) {
        expect(name).not.toMatch(/^on|^srcdoc$/i);
        expect(String(value)).not.toMatch(/javascript:/i);
      }
    }
  });

  it('keeps harmless raw HTML and the content of a removed form', () => {
    const d = dom('<div align="center"><b>bold</b></div>\n\n<form><p>kept</p></form>');
    expect(d.querySelector('div[align="center"] > b')?.textContent).toBe('bold');
    expect(d.textContent).toContain('kept');
  });
});

describe('the HTML parser step', () => {
  const toHast = unified().use(remarkListBreak).use(remarkRehype, toHtmlTreeOptions).freeze();
  const hastOf = (text: string) => toHast.runSync(markdownSteps.runSync(markdownSteps.parse(text), text) as never, text) as Root;
  const parser = (rehypeRaw as unknown as () => (tree: Root, file: VFile) => Root)();
  const finished = (tree: Root, text: string) =>
    JSON.stringify((afterRawSteps.runSync(tree, text) as Root).children, (key, value: unknown) => (key === 'position' ? undefined : value));

  it('gives a text without raw HTML the tree the parser gives it, without running it', () => {
    const texts = [...commonMarkExamples(), ...extensionCases, sampleDocument(20_000)].filter((t) => !hasRawHtml(hastOf(t)));
    expect(texts.length).toBeGreaterThan(500);
    const differing = texts.filter((t) => finished(parseRawHtml(hastOf(t), new VFile(t)), t) !== finished(parser(hastOf(t), new VFile(t)), t));
    expect(differing).toEqual([]);
  });

  it('parses raw HTML where there is some', () => {
    expect(html('a <b>bold</b> word\n\n<div>\n*x*\n</div>')).toBe('<p>a <b>bold</b> word</p>\n<div>\n*x*\n</div>');
  });
});

describe('rendering', () => {
  it('renders tables, strikethrough, emoji and math', () => {
    const d = dom('| a |\n|---|\n| ~~b~~ :smile: $x^2$ |\n\n$$\n\\frac{1}{2}\n$$');
    expect(d.querySelector('td del')?.textContent).toBe('b');
    expect(d.querySelector('td')?.textContent).toContain('😄');
    expect(d.querySelectorAll('.katex').length).toBe(2);
    expect(d.querySelector('.katex-display')).not.toBeNull();
  });

  it('shows math that cannot be typeset as KaTeX error output', () => {
    expect(dom('$\\frac{$').querySelector('.katex-error')).not.toBeNull();
  });
});

describe('math and emoji loaded on demand, as in the rendering worker', () => {
  // A fresh copy of the module that loads nothing by itself, as in a worker.
  const lazyPipeline = async () => {
    vi.stubGlobal('WorkerGlobalScope', function WorkerGlobalScope() {});
    vi.resetModules();
    return import('./pipeline');
  };
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['neither', 'Plain *words* at 10:30, a [link](https://x.org:8080/a:b) and a \\$5 note.'],
    ['a short code', 'Hi :smile: and :+1:'],
    ['a short code with an escape', 'a :heart\\_eyes: b'],
    ['a short code spelled with references', '&#58;smile&#x3a; and :smile&#58;'],
    ['inline and display math', 'Inline $x^2$\n\n$$\n\\frac{1}{2}\n$$'],
    ['a math fence', '```math\nx^2\n```'],
    ['a math fence spelled with a reference', '```m&#97;th\nx^2\n```'],
    ['math classes in raw HTML', '<code class="language-math">x^2</code> and <span class="math-inline">y</span>'],
  ])('renders %s as the module loaded whole does', async (_name, md) => {
    const lazy = await lazyPipeline();
    await lazy.loadPartsFor(md);
    expect(toHtml(lazy.markdownToHast(md))).toBe(html(md));
  });

  it('fails to render a text before the part it needs is loaded, rather than render it differently', async () => {
    const lazy = await lazyPipeline();
    expect(lazy.loadPartsFor('no parts needed')).toBeNull();
    expect(() => lazy.markdownToHast('Hi :smile:')).toThrow(/emoji/);
    expect(() => lazy.markdownToHast('$x$')).toThrow(/math/);
  });
});
