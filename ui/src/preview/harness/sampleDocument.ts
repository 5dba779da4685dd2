// A realistic mixed Markdown document of about `size` UTF-16 units, for timings and
// equivalence checks: headings, paragraphs, lists, tables, code, math, emoji, raw HTML,
// quotes, reference links and footnotes.
const SECTION = (n: number) => `## Section ${n}

Some paragraph text with **bold**, *italic*, ~~struck~~ and \`inline code\`, a [link](https://example.org/${n})
and a [reference link][ref${n % 5}] :smile:. Footnote here[^note${n % 7}], and math $a_${n} = b^2$.

- first item
- second item with [x](#top)
  - nested item
- third item

1. one
2. two

- [ ] open task
- [x] done task

> A quote that spans
> two lines.

| name | value | note |
|------|------:|------|
| a${n} | ${n} | plain |
| b | 2 | *em* |

\`\`\`ts
function f${n}(x: number): number {
  return x * ${n};
}
\`\`\`

<div align="center"><b>Raw HTML ${n}</b></div>

$$
\\sum_{i=0}^{${n}} i
$$

`;

const DEFINITIONS = `[ref0]: https://example.org/zero
[ref1]: https://example.org/one "One"
[ref2]: ./local.md
[ref3]: https://example.org/three
[ref4]: https://example.org/four
${Array.from({ length: 7 }, (_, i) => `[^note${i}]: Footnote ${i} text.`).join('\n')}
`;

export function sampleDocument(size: number): string {
  const parts: string[] = ['# Sample document\n\n'];
  let length = parts[0].length + DEFINITIONS.length;
  for (let n = 1; length < size; n++) {
    const section = SECTION(n);
    parts.push(section);
    length += section.length;
  }
  parts.push(DEFINITIONS);
  return parts.join('');
}
