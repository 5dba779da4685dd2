// Documents for the differential check of the incremental preview against the full render:
// every example of the CommonMark suite, and cases of the extensions the preview adds (tables,
// task lists, strikethrough, autolinks, footnotes, math, emoji, raw HTML around blocks).
import commonmark from 'commonmark-spec';

/** The CommonMark suite writes tabs as "→". */
export const commonMarkExamples = (): string[] =>
  commonmark.tests.map((t: { markdown: string }) => t.markdown.replace(/→/g, '\t'));

export const extensionCases: string[] = [
  // Tables
  '| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 |',
  '| a |\n| - |\nrow without pipe\n\nafter',
  '> | a |\n> |---|\n| lazy |',
  '- | a |\n  |---|\n  | 1 |\n\n| b |\n|---|',
  '| a | b |\n|---|---|\n| `x|y` | \\| |\n\n    indented',
  'para\n| a |\n|---|\n| 1 |',
  // Task lists, strikethrough, autolinks
  '- [ ] open\n- [x] done\n\n- [X] later',
  '~~struck~~ and ~single~ and ~~~three~~~',
  'www.example.org, https://example.org/a_(b) and someone@example.org.',
  '<https://example.org> and <mailto:a@b.c>',
  // Footnotes
  'a[^1] b[^2] a[^1]\n\n[^1]: one\n[^2]: two [^1]\n\n    code in two',
  '[^x]\n\n[^x]: first\n\n[^x]: second',
  '[^a]: defined before\n\ntext[^a]',
  'x[^n]\n\n- [^n]: in a list\n\n> [^m]: in a quote [^n]\n\ny[^m]',
  '[^big]\n\n[^big]: para one\n\n    para two\n\n    ```\n    code\n    ```\n\nafter',
  '[^a]\n\n[^a]:\n\n[^b]:    \n    x',
  '[^ a ]\n\n[^A]: label case',
  'Only [^undefined] here.',
  '[^b]\n[^d]:<b>\n[^b]:',
  // Math
  '$a$ and $$b$$ and \\$c$',
  '$$\nx = 1\n\ny = 2\n$$\n\nafter',
  '$$\nunclosed\n\nmore',
  '- $$\n  a\n  $$\n\n$$\nb\n$$',
  '$$ not a fence $$\n\ntext',
  '$$$\na\n$$\n$$$\n\nb',
  '> $$\n> x\n\n$$',
  // Emoji
  ':smile: :not_an_emoji: :+1:',
  // Raw HTML around blocks
  '<div>\n\n*md inside*\n\n</div>\n\nafter',
  '<details>\n<summary>S</summary>\n\nhidden\n\n</details>',
  '<table>\n<tr>\n<td>\n\ncell *md*\n\n</td>\n</tr>\n</table>\n\nafter',
  'text <b>open\n\nnext para\n\n</b> closed',
  '<pre>\n\nkept\n\n</pre>\n\n<textarea>\n\n*x*\n\n</textarea>\n\nz',
  '<!--\n\ncomment\n\n-->\n\n<?php\n\n?>\n\n<![CDATA[\n\n]]>\n\n<!X\n\n>',
  '<svg><circle r="1">\n\ntext\n\n</svg>',
  '<script>\n\nalert(1)\n\n</script>\n\n<style>\n\np{}\n\n</style>\n\nafter',
  '<span>inline</span>\n\n<span>\n\nx',
  '<p>open p\n\n# heading\n\nafter',
  '<plaintext>\n\n# everything after',
  '<tr><td>x\n\nafter',
  '<!-- c -->\n\n<td>\n\nz',
  '<ul>\n<li>\n\n- md\n\n</li>\n</ul>',
  'List<String> in prose\n\nnext',
  // Box-drawing art and code
  '┌─┐ *a*\n└─┘\n\n```mermaid\ngraph TD\n\nA-->B\n```\n\n```plantuml\n[A]\n```',
  // Containers across blank lines
  '- a\n\n  b\n\n      code\n\n- c\n\n  ```\n\n  x\n  ```\n\nd',
  '1. a\n\n1) b\n\n- c\n\n+ d',
  '> a\n\n> b\n>\n> c\n\nd',
  '- a\n- b\n\n\n- c',
  '    code\n\n\n    more\n\ntext',
  '```\na\n\n```\n\n~~~\n```\n\n~~~\n\n````\n```\n\n````',
  '- ```\n  a\n\n\nb',
  'a\r\rb\r\n\r\n- c\r\r```\r\rd',
  'Setext\n===\n\nSetext\n---\n\n---\n\n***',
  '[link][ref] and [ref]\n\n[ref]: /u "t"\n\n[REF]: /other',
  '[a&ouml;b] [a\\_b] [\\]]\n\n[a&ouml;b]: /1\n[a\\_b]: /2\n[\\]]: /3',
  '[x]: <a b> "multi\nline title"\n\n[x]',
  '[y]: /u &#39;t&#39;\n\n[y]\n\n[z]:\n/next-line\n\n[z]',
];

/** Cases that differed once: each is kept as it was reported. */
export const reportedCases: string[] = [
  '[\\]]:()', '[*]\n\n[\\*]:a', '[a_b]\n\n[a\\_b]:a', '[&amp;]\n\n[&amp;]:a', '[a&ouml;b]\n\n[a&ouml;b]:a',
  '[^a*b]\n[^a\\*b]:', '    a\n[^a]:', '\ta\n[^a]:', '[^d]\n[^d]:a\n\t[^d]:', '    a\n\n-', '    a\n\n1.',
  '-\n  ```\n```\n\na', '1.\n   ```\n```\n\na', '-\n  $$\n$$\n\na', '    a\n     ', '- ```\n\n\n', '- <!a\n',
  '2. a\n<a>\n', '<a/>\n\na', '</a>\n<a>\n\na', '<div></a>\n\na', '<div\n>\n\na', '`\n`<a a="">`\n\na',
  '<DIV <>\n\na', 'a\n\n<td>', '</a>\n\na', 'a\n\n<div', '<!DOCTYPE>\n\na', '\r```\n\na', '```\n```\r\n```\n\na',
  '<script>\n\n[^a]\n\n[^a]: x', '<pre>\n[^a]\n\n[^a]: x', '[^1]\n\n[^1\n]:a',
  '<tr></tr>\n\n<td>', '<tbody></tbody>\n\n<td>x', '<caption></caption>\n\n<td>', 'a\n\n<tr></tr>\n\n<td>',
];

/** Every document of the corpus. */
export const differentialCorpus = (): string[] => [...reportedCases, ...extensionCases, ...commonMarkExamples()];
