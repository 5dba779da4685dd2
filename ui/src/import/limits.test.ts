// What an import may take: Word documents judged before they are unpacked, the PDF engine's
// image limit, the cap on converted text, and Cancel in the middle of a page. The files are
// small ones made here that unpack to a great deal; the converters are the real ones.
import JSZip from 'jszip';
import mammoth from 'mammoth';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { convertDocxToMarkdown } from './docxConvert';
import { checkConvertedText, DOCX_UNPACK_LIMIT, MAX_CANVAS_PIXELS } from './limits';
import { ocrScale } from './ocr';
import { convertPdfToMarkdown, ImportCancelled, type PdfDependencies, type PdfEngine, type PdfPageLike } from './pdfConvert';
import { makeDocxBomb, makeHugeImagePdf, withBytesBefore, withDeclaredSize, withHiddenPart } from './testing/bombs';
import { makeDocx, para } from './testing/docx';

const engine = async () => (await import('pdfjs-dist/legacy/build/pdf.mjs')) as unknown as PdfEngine;
const deps = (overrides: Partial<PdfDependencies> = {}): PdfDependencies => ({
  engine,
  ocrPage: vi.fn(async () => []),
  imageToPng: () => 'data:image/png;base64,AAAA',
  ...overrides,
});

const TOO_LARGE = 'The Word document unpacks to more than 100 MB and was not imported.';
const MISPLACED = "The Word document's table of contents is not where the file says it is, so its unpacked size cannot be checked against the 100 MB limit and it was not imported.";

/** The parts of each archive the document converter is handed, with the sizes they unpack to. */
function watchConverter() {
  const convert = mammoth.convertToHtml;
  const handed: Array<Record<string, number>> = [];
  vi.spyOn(mammoth, 'convertToHtml').mockImplementation(async (input, options) => {
    const zip = await JSZip.loadAsync((input as { arrayBuffer: ArrayBuffer }).arrayBuffer);
    const sizes: Record<string, number> = {};
    for (const file of Object.values(zip.files).filter((f) => !f.dir)) {
      sizes[file.name] = (file as unknown as { _data: { uncompressedSize: number } })._data.uncompressedSize;
    }
    handed.push(sizes);
    // Only an archive within the limit is unpacked for real.
    const total = Object.values(sizes).reduce((a, b) => a + b, 0);
    if (total > DOCX_UNPACK_LIMIT) throw new Error(`the converter was handed ${total} bytes to unpack`);
    return convert(input, options);
  });
  return handed;
}

describe('Word documents are judged before they are unpacked', () => {
  afterEach(() => vi.restoreAllMocks());
  const lying = (bomb: Uint8Array) => withDeclaredSize(bomb, 'word/document.xml', 1000);

  it.each([
    ['declares more than the limit', (bomb: Uint8Array) => bomb, TOO_LARGE],
    ['declares little but unpacks to more', lying, TOO_LARGE],
    // A self-extracting layout: the directory's offsets count from the zip, not from the file.
    ['has bytes before its zip', (bomb: Uint8Array) => withBytesBefore(bomb, 32), MISPLACED],
    ['has bytes before its zip and declares little', (bomb: Uint8Array) => withBytesBefore(lying(bomb), 32), MISPLACED],
  ])('a document that %s is refused with the reason, and the converter never runs', async (_, shape, message) => {
    const bomb = shape(await makeDocxBomb(DOCX_UNPACK_LIMIT + 1024 * 1024));
    expect(bomb.length).toBeLessThan(400_000);
    const handed = watchConverter();
    await expect(convertDocxToMarkdown(bomb)).rejects.toThrow(message);
    expect(handed).toEqual([]);
  });

  it('a document under the limit converts as before', async () => {
    const docx = await makeDocxBomb(200_000);
    expect((await convertDocxToMarkdown(docx)).startsWith('zip bomb text')).toBe(true);
  });

  it('the converter is handed only the parts the directory lists, not one past its count', async () => {
    // The directory holds one entry more than its end record counts: a second, huge text part.
    const docx = withHiddenPart(await makeDocx(para('The real text')), 'word/document.xml', await makeDocxBomb(DOCX_UNPACK_LIMIT * 2));
    const handed = watchConverter();
    expect(await convertDocxToMarkdown(docx)).toBe('The real text');
    expect(handed).toHaveLength(1);
    expect(handed[0]['word/document.xml']).toBeLessThan(1000);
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

  it("ends the engine's worker in the middle of a page the engine never finishes", async () => {
    // A stand-in engine: the second page's drawing operations never come, as from a worker busy
    // with one endless page, and Cancel comes meanwhile; the engine's own destroy waits for that
    // worker, so it never ends either.
    const controller = new AbortController();
    const destroyed: string[] = [];
    const never = new Promise<never>(() => {});
    const page = (busy: boolean): PdfPageLike => ({
      getTextContent: async () => ({ items: [{ str: 'text', transform: [12, 0, 0, 12, 10, 700] }] }),
      getOperatorList: async () => {
        if (!busy) return { fnArray: [], argsArray: [] };
        controller.abort();
        return never;
      },
      getViewport: () => ({ width: 100, height: 100 }),
      render: () => ({ promise: never }),
      objs: { has: () => false, get: () => null },
      commonObjs: { has: () => false, get: () => null },
      cleanup: () => {},
    });
    const busyEngine: PdfEngine = {
      OPS: {},
      PDFWorker: class {
        destroy() {
          destroyed.push('worker');
        }
      },
      getDocument: () => ({
        promise: Promise.resolve({ numPages: 2, getPage: async (n: number) => page(n === 2), destroy: () => never }),
        destroy: () => never,
      }),
    };
    const converting = convertPdfToMarkdown(new Uint8Array(1), { signal: controller.signal, forceOcr: false }, deps({ engine: async () => busyEngine }));
    await expect(converting).rejects.toBeInstanceOf(ImportCancelled);
    expect(destroyed).toContain('worker');
  });

  it('a signal aborted before the start reads nothing', async () => {
    const controller = new AbortController();
    controller.abort();
    const load = vi.fn(engine);
    await expect(convertPdfToMarkdown(makeHugeImagePdf(100), { signal: controller.signal }, deps({ engine: load }))).rejects.toBeInstanceOf(ImportCancelled);
    expect(load).not.toHaveBeenCalled();
  });
});
