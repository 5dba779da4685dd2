// Word documents built here as the zip of XML parts the format is made of, read by the real
// document converter.
import { describe, expect, it } from 'vitest';
import { convertDocxToMarkdown } from './docxConvert';
import { HEADING_1, image, LIST_ITEM, makeDocx, para, table } from './testing/docx';

describe('convertDocxToMarkdown', () => {
  it('gives headings, lists, tables with their first row as header, and images as stored objects', async () => {
    const docx = await makeDocx(
      para('Report', HEADING_1) +
        para('Intro &amp; &lt;more&gt;') +
        para('one', LIST_ITEM) +
        para('two', LIST_ITEM) +
        table([['Name', 'Score'], ['Ada', '91']]) +
        table([['Only', 'row']]) +
        image,
    );
    const stored: Blob[] = [];
    const markdown = await convertDocxToMarkdown(docx, (blob) => (stored.push(blob), `blob:test/${stored.length}`));
    expect(markdown).toBe(
      [
        '# Report',
        'Intro & <more>',
        '*   one\n*   two',
        '| Name | Score |\n| --- | --- |\n| Ada | 91 |',
        '| Only | row |\n| --- | --- |',
        '![a dot](blob:test/1)',
      ].join('\n\n'),
    );
    expect(stored).toHaveLength(1);
    expect(stored[0].type).toBe('image/png');
  });

  it('a file that is not a Word document is an error', async () => {
    await expect(convertDocxToMarkdown(new TextEncoder().encode('plain text'))).rejects.toThrow();
  });
});
