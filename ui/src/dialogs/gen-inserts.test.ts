import { describe, expect, it } from 'vitest';
import { extractInserts, serialize } from '../../../scripts/gen-inserts.mjs';

const DOC = [
  'Some prose.',
  '',
  'A1:',
  '',
  '    [Home](EXAMPLE-ADDRESS)',
  '',
  'B2 (Chart); line 2 ends with three blanks; line 3 consists of four blanks:',
  '',
  '    ```mermaid',
  '    graph LR',
  '',
  '      A --> B',
  '    ```',
  '',
  '',
  'Next paragraph.',
].join('\n');

describe('insertion text extraction', () => {
  it('strips the indentation, adds the listed blanks and line breaks, fills placeholders', () => {
    const out = extractInserts(DOC, { A1: ['home', { tail: 2 }], B2: ['chart', { lead: 1, blanks: { 2: 3, 3: 4 } }] });
    expect(out).toEqual({
      home: '[Home](https://example.com)\n\n',
      chart: '\n```mermaid\ngraph LR   \n    \n  A --> B\n```',
    });
    const module = serialize({ chart: out.chart + '\u2206\u{1F680}' });
    expect(module).toContain('chart: "\\n```mermaid\\ngraph LR   \\n    \\n  A --> B\\n```\\u2206\\ud83d\\ude80",');
  });

  it.each([
    ['a block missing from the text', { C3: ['x', {}] }, 'C3: block not found'],
    ['blanks the label does not describe', { A1: ['home', { blanks: { 1: 3 } }], B2: ['chart', { blanks: { 2: 3, 3: 4 } }] }, 'A1: blank places differ'],
    ['described blanks missing from the table', { A1: ['home', {}], B2: ['chart', {}] }, 'B2: blank places differ'],
    ['a line the block does not have', { B2: ['chart', { blanks: { 9: 3 } }] }, 'B2: no line 9'],
  ] as const)('refuses %s', (_, blocks, message) => {
    expect(() => extractInserts(DOC, blocks as never)).toThrow(message);
  });
});
