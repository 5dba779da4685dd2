// What an import may take: Word documents judged before they are unpacked, the PDF engine's
// image limit, the cap on converted text, and Cancel in the middle of a page. The files are
// small ones made here that unpack to a great deal; the converters are the real ones.
import { describe, expect, it, vi } from 'vitest';
import { convertDocxToMarkdown } from './docxConvert';
import { checkConvertedText, DOCX_UNPACK_LIMIT, MAX_CANVAS_PIXELS } from './limits';
import { ocrScale } from './ocr';
import { convertPdfToMarkdown, ImportCancelled, type PdfDependencies, type PdfEngine } from './pdfConvert';
import { makeDocxBomb, makeHugeImagePdf, withDeclaredSize } from './testing/bombs';

const engine = async () => (await import('pdfjs-dist/legacy/build/pdf.mjs')) as unknown as PdfEngine;
const deps = (overrides: Partial<PdfDependencies> = {}): PdfDependencies => ({
  engine,
  ocrPage: vi.fn(async () => []),
  imageToPng: () => 'data:image/png;base64,AAAA',
  ...overrides,
});

describe('Word documents are judged before they are unpacked', () => {
  it.each([
    ['declares more than the limit', (bomb: Uint8Array) => bomb],
    ['declares little but unpacks to more', (bomb: Uint8Array) => withDeclaredSize(bomb, 'word/document.xml', 1000)],
  ])('a document that %s is refused with the reason, and the converter never runs', async (_, shape) => {
    const bomb = shape(await makeDocxBomb(DOCX_UNPACK_LIMIT + 1024 * 1024));
    expect(bomb.length).toBeLessThan(400_000);
    const stored = vi.fn(() => 'blob:x');
    await expect(convertDocxToMarkdown(bomb, stored)).rejects.toThrow('The Word document unpacks to more than 100 MB and was not imported.');
    expect(stored).not.toHaveBeenCalled();
  });

  it('a document under the limit converts as before', async () => {
    const docx = await makeDocxBomb(200_000);
    expect((await convertDocxToMarkdown(docx)).startsWith('zip bomb text')).toBe(true);
  });
});

describe('converted text is capped at 10 MB, counted as UTF-8', () => {
  it.each([
    ['ASCII at the limit', 'a'.repeat(64), 64, true],
    ['one byte over', 'a'.repeat(65), 64, false],
    ['two-byte letters counted as UTF-8', 'é'.repeat(32), 64, true],
    ['two-byte letters over', 'é'.repeat(33), 64, false],
    ['pictographs are four bytes', '😀'.repeat(16), 64, true],
    ['pictographs over', '😀'.repeat(17), 64, false],
  ])('%s', (_, text, limit, passes) => {
    if (passes) expect(checkConvertedText(text, limit)).toBe(text);
    else expect(() => checkConvertedText(text, limit)).toThrow('The converted document is larger than');
  });

});

describe('the PDF engine works within limits', () => {
  it('leaves out an image past the engine limit and keeps the text of its page', async () => {
    // The pictures the engine hands the conversion to draw, counted from the page's operations.
    const painted: number[] = [];
    const counting = async () => {
      const real = await engine();
      return {
        ...real,
        getDocument: (src: Record<string, unknown>) => {
          const task = real.getDocument(src);
          const promise = task.promise.then((doc) => ({
            numPages: doc.numPages,
            destroy: () => doc.destroy(),
            getPage: async (n: number) => {
              const page = await doc.getPage(n);
              const getOperatorList = page.getOperatorList.bind(page);
              page.getOperatorList = async () => {
                const ops = await getOperatorList();
                painted.push(ops.fnArray.filter((fn) => fn === real.OPS.paintImageXObject).length);
                return ops;
              };
              return page;
            },
          }));
          return { promise, destroy: task.destroy };
        },
      };
    };
    const markdown = await convertPdfToMarkdown(makeHugeImagePdf(10_000), { forceOcr: false }, deps({ engine: counting }));
    expect(markdown).toBe('A page with a huge picture below.');
    // A picture of ordinary size on the same kind of page is drawn.
    await convertPdfToMarkdown(makeHugeImagePdf(400), { forceOcr: false }, deps({ engine: counting }));
    expect(painted).toEqual([0, 1]);
  });

  it('draws a page for recognition at twice its size, or smaller when that would be too large', () => {
    expect(ocrScale(595, 842)).toBe(2);
    const scale = ocrScale(14_400, 14_400);
    expect(scale).toBeLessThan(1);
    expect(14_400 * scale * 14_400 * scale).toBeLessThanOrEqual(MAX_CANVAS_PIXELS + 1);
  });
});

describe('Cancel', () => {
  it('stops the recognition of a page at once and ends the conversion as cancelled', async () => {
    const controller = new AbortController();
    let handed: AbortSignal | undefined;
    const ocrPage = vi.fn(
      (_page: unknown, signal?: AbortSignal) =>
        new Promise<[]>((resolve) => {
          handed = signal;
          signal?.addEventListener('abort', () => resolve([]));
          controller.abort();
        }),
    );
    // The image-only page goes to recognition, which is cancelled while it runs.
    const converting = convertPdfToMarkdown(makeHugeImagePdf(100, ''), { signal: controller.signal }, deps({ ocrPage }));
    await expect(converting).rejects.toBeInstanceOf(ImportCancelled);
    expect(handed).toBe(controller.signal);
  });

  it('a signal aborted before the start reads nothing', async () => {
    const controller = new AbortController();
    controller.abort();
    const load = vi.fn(engine);
    await expect(convertPdfToMarkdown(makeHugeImagePdf(100), { signal: controller.signal }, deps({ engine: load }))).rejects.toBeInstanceOf(ImportCancelled);
    expect(load).not.toHaveBeenCalled();
  });
});
