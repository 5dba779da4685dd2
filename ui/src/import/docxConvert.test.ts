// Word documents built here as the zip of XML parts the format is made of, read by the real
// document converter.
import JSZip from 'jszip';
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

  it('a file that is not a Word document, or a damaged one, says so in one sentence', async () => {
    const whole = await makeDocx(para('text'));
    for (const bytes of [new TextEncoder().encode('plain text'), whole.slice(0, whole.length >> 1), await new JSZip().file('a.txt', 'a zip, not a document').generateAsync({ type: 'uint8array' })]) {
      await expect(convertDocxToMarkdown(bytes)).rejects.toThrow(/^This file is not a Word document \(\.docx\) or it is damaged\.$/);
    }
  });
});
