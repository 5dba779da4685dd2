// PDF files made here with jsPDF, read by the real PDF engine (its Node build) and converted.
import { jsPDF, type jsPDFOptions } from 'jspdf';
import { describe, expect, it, vi } from 'vitest';
import {
  CORRUPTED_MESSAGE,
  convertPdfToMarkdown,
  ImportCancelled,
  PdfImportError,
  type PdfDependencies,
  type PdfEngine,
} from './pdfConvert';
import type { PdfTextItem } from './pdfLayout';

const engine = async () => (await import('pdfjs-dist/legacy/build/pdf.mjs')) as unknown as PdfEngine;

function deps(overrides: Partial<PdfDependencies> = {}): PdfDependencies {
  return { engine, ocrPage: vi.fn(async () => []), imageToPng: () => 'data:image/png;base64,AAAA', ...overrides };
}

type Page = (doc: jsPDF) => void;
function makePdf(pages: Page[], options: jsPDFOptions = {}): Uint8Array {
  const doc = new jsPDF({ unit: 'pt', format: 'a4', ...options });
  pages.forEach((draw, i) => {
    if (i > 0) doc.addPage();
    draw(doc);
  });
  return new Uint8Array(doc.output('arraybuffer'));
}

function write(doc: jsPDF, text: string, x: number, y: number, size = 12, style: 'normal' | 'bold' | 'italic' | 'bolditalic' = 'normal') {
  doc.setFont('helvetica', style);
  doc.setFontSize(size);
  doc.text(text, x, y);
}

describe('convertPdfToMarkdown', () => {
  it('rebuilds headings, paragraphs with emphasis, lists and escapes, page after page', async () => {
    const pdf = makePdf([
      (doc) => {
        write(doc, 'Quarterly Report', 50, 60, 24, 'bold');
        write(doc, 'Figures', 50, 100, 16);
        write(doc, 'Costs <rose> & fell, a sentence long enough to be body text.', 50, 130);
        write(doc, 'Another plain line of body text follows this one.', 50, 150);
        write(doc, 'Stress', 50, 170, 12, 'bold');
        write(doc, '• first bullet', 50, 200);
        write(doc, '- second bullet', 50, 215);
        write(doc, '1. step one', 50, 240);
        write(doc, '2) step two', 50, 255);
        write(doc, '3.Not a list', 50, 280);
      },
      (doc) => write(doc, 'Second page text sits high on its page.', 50, 40),
    ]);
    const markdown = await convertPdfToMarkdown(pdf, {}, deps());
    expect(markdown).toBe(
      [
        '# **Quarterly Report**',
        '### Figures',
        'Costs <rose> & fell, a sentence long enough to be body text.',
        'Another plain line of body text follows this one.',
        '**Stress**',
        '*   first bullet\n*   second bullet',
        '1.  step one\n2.  step two',
        '3.Not a list',
        'Second page text sits high on its page.',
      ].join('\n\n'),
    );
  });

  it('keeps a table where it stands among the text, and images last', async () => {
    const pdf = makePdf([
      (doc) => {
        write(doc, 'Intro paragraph before the table.', 50, 60);
        write(doc, 'Name', 50, 100, 12, 'bold');
        write(doc, 'Score', 300, 100, 12, 'bold');
        write(doc, 'Ada', 50, 120);
        write(doc, '91', 300, 120);
        write(doc, 'Bob', 50, 140);
        write(doc, '78', 300, 140);
        // A 2 x 2 image.
        const data = new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]);
        doc.addImage({ data, width: 2, height: 2 } as unknown as ImageData, 'RGBA', 50, 200, 20, 20);
        write(doc, 'Closing words.', 50, 260);
      },
    ]);
    const seen: Array<{ width: number; height: number }> = [];
    const markdown = await convertPdfToMarkdown(pdf, {}, deps({ imageToPng: (img) => (seen.push(img), 'data:image/png;base64,UE5H') }));
    expect(markdown).toBe(
      ['Intro paragraph before the table.', '| Name | Score |\n| --- | --- |\n| Ada | 91 |\n| Bob | 78 |', 'Closing words.', '![](data:image/png;base64,UE5H)'].join(
        '\n\n',
      ),
    );
    expect(seen).toMatchObject([{ width: 2, height: 2 }]);
  });

  // A line written as runs of their own fonts, each starting where the last ended.
  type Style = 'normal' | 'bold' | 'italic' | 'bolditalic';
  const runs = (doc: jsPDF, parts: Array<[string, Style]>, x: number, y: number, size = 12) => {
    for (const [text, style] of parts) {
      write(doc, text, x, y, size, style);
      x += doc.getTextWidth(text);
    }
  };

  it.each([
    {
      name: 'one column whose lines hold bold words',
      draw: (doc: jsPDF) => {
        write(doc, 'Harbor Report', 50, 60, 20, 'bold');
        runs(doc, [['Average ', 'normal'], ['latency', 'bold'], [' fell below ', 'normal'], ['120 ms', 'bold'], [' in every region.', 'normal']], 50, 100);
        runs(doc, [['Revenue reached ', 'normal'], ['4.2 billion', 'bold'], [' this year, up from last year.', 'normal']], 50, 118);
        runs(doc, [['The board approved the plan for the ', 'normal'], ['next', 'italic'], [' harbor.', 'normal']], 50, 136);
        write(doc, 'Closing remarks follow the figures.', 50, 154);
      },
      expected: [
        '## **Harbor Report**',
        'Average **latency** fell below **120 ms** in every region.',
        'Revenue reached **4.2 billion** this year, up from last year.',
        'The board approved the plan for the _next_ harbor.',
        'Closing remarks follow the figures.',
      ],
    },
    {
      name: 'two columns of running text under a title',
      draw: (doc: jsPDF) => {
        write(doc, 'Two Column Article', 50, 50, 18, 'bold');
        ['The left column opens the story here', 'and carries on with its second line', 'before the third line ends the column'].forEach((t, i) =>
          write(doc, t, 50, 90 + 14 * i, 10),
        );
        ['The right column continues the story', 'with a second line of its own text', 'and a third line that closes the page'].forEach((t, i) =>
          write(doc, t, 320, 90 + 14 * i, 10),
        );
      },
      expected: [
        '## **Two Column Article**',
        'The left column opens the story here',
        'and carries on with its second line',
        'before the third line ends the column',
        'The right column continues the story',
        'with a second line of its own text',
        'and a third line that closes the page',
      ],
    },
    {
      name: 'headings between paragraphs and a table',
      draw: (doc: jsPDF) => {
        write(doc, 'Results', 50, 60, 24, 'bold');
        write(doc, 'The first section explains the method used.', 50, 100);
        write(doc, 'Measurements', 50, 140, 16);
        write(doc, 'Site', 50, 170, 12, 'bold');
        write(doc, 'Depth', 200, 170, 12, 'bold');
        write(doc, 'Rate', 350, 170, 12, 'bold');
        write(doc, 'North', 50, 188);
        write(doc, '12 m', 200, 188);
        write(doc, '3.5', 350, 188);
        write(doc, 'South pier', 50, 206);
        write(doc, '8 m', 200, 206);
        write(doc, '4.25', 350, 206);
        write(doc, 'Conclusion', 50, 250, 16);
        write(doc, 'The last paragraph sums the results up.', 50, 280);
      },
      expected: [
        '# **Results**',
        'The first section explains the method used.',
        '### Measurements',
        '| Site | Depth | Rate |\n| --- | --- | --- |\n| North | 12 m | 3.5 |\n| South pier | 8 m | 4.25 |',
        '### Conclusion',
        'The last paragraph sums the results up.',
      ],
    },
  ])('keeps the reading order of $name', async ({ draw, expected }) => {
    expect(await convertPdfToMarkdown(makePdf([draw]), { forceOcr: false }, deps())).toBe(expected.join('\n\n'));
  });

  it('recognises pages with 50 non-blank characters or fewer, unless recognition is off', async () => {
    const pdf = makePdf([
      (doc) => write(doc, 'x'.repeat(25) + ' ' + 'y'.repeat(25), 50, 60),
      (doc) => write(doc, 'z'.repeat(51), 50, 60),
      () => {},
    ]);
    const recognised: PdfTextItem = { text: 'Scanned words', x: 50, y: 700, width: 80, height: 12, fontSize: 12, fontName: 'ocr-detected', isBold: false, isItalic: false };
    const ocrPage = vi.fn(async () => [recognised]);
    const progress: Array<[number, number]> = [];
    const markdown = await convertPdfToMarkdown(pdf, { onPageProgress: (p, t) => progress.push([p, t]) }, deps({ ocrPage }));
    expect(ocrPage).toHaveBeenCalledTimes(2); // pages 1 and 3
    expect(markdown).toBe(['Scanned words', 'z'.repeat(51), 'Scanned words'].join('\n\n'));
    expect(progress).toEqual([[1, 3], [2, 3], [3, 3]]);

    const off = vi.fn(async () => [recognised]);
    const plain = await convertPdfToMarkdown(pdf, { forceOcr: false, maxPages: 2 }, deps({ ocrPage: off }));
    expect(off).not.toHaveBeenCalled();
    expect(plain).toBe(['x'.repeat(25) + ' ' + 'y'.repeat(25), 'z'.repeat(51)].join('\n\n'));
  });

  it('an empty page gives an empty text; a cancelled conversion stops before the next page', async () => {
    expect(await convertPdfToMarkdown(makePdf([() => {}]), { forceOcr: false }, deps())).toBe('');

    const pdf = makePdf([(d) => write(d, 'a'.repeat(60), 50, 60), (d) => write(d, 'b'.repeat(60), 50, 60), (d) => write(d, 'c'.repeat(60), 50, 60)]);
    const controller = new AbortController();
    const pages: number[] = [];
    const run = convertPdfToMarkdown(pdf, { signal: controller.signal, onPageProgress: (p) => (pages.push(p), controller.abort()) }, deps());
    await expect(run).rejects.toBeInstanceOf(ImportCancelled);
    expect(pages).toEqual([1]);
  });

  it('refuses password-protected and broken files with their own codes', async () => {
    const locked = makePdf([(d) => write(d, 'secret', 50, 60)], { encryption: { userPassword: 'pw', ownerPassword: 'owner', userPermissions: ['print'] } });
    await expect(convertPdfToMarkdown(locked, {}, deps())).rejects.toMatchObject({ name: 'PdfImportError', code: 'PASSWORD_PROTECTED' });
    const broken = new TextEncoder().encode('this is not a PDF at all');
    const error = await convertPdfToMarkdown(broken, {}, deps()).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(PdfImportError);
    expect(error).toMatchObject({ code: 'CORRUPTED', message: CORRUPTED_MESSAGE });
  });
});
