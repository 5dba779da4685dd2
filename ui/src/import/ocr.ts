// Text recognition of a page that carries (almost) no text: the page is drawn at twice its size
// and recognised in English by a worker that lives for that page only. Each recognised line
// becomes one item, placed in page space so that the lines read from top to bottom.
import { createLogger } from '../platform';
import { MAX_CANVAS_PIXELS } from './limits';
import { loadOcrAssets } from './ocrAssets';
import type { PdfPageLike } from './pdfConvert';
import type { PdfTextItem } from './pdfLayout';

type TesseractWorker = import('tesseract.js').Worker;

const log = createLogger('PdfImport', { always: true });

export const OCR_SCALE = 2;

export interface OcrLine {
  text: string;
  bbox: { x0: number; y0: number; x1: number; y1: number };
}

/**
 * Items of recognised lines. Boxes are in image pixels (y down from the top) at the render scale;
 * items are in page units with y up from the bottom, at the line's lower edge.
 */
export function itemsOfOcrLines(lines: OcrLine[], pageHeight: number, scale = OCR_SCALE): PdfTextItem[] {
  return lines
    .map((line) => ({ ...line, text: line.text.replace(/\s+/g, ' ').trim() }))
    .filter((line) => line.text !== '')
    .map(({ text, bbox }) => {
      const height = (bbox.y1 - bbox.y0) / scale;
      return {
        text,
        x: bbox.x0 / scale,
        y: pageHeight - bbox.y1 / scale,
        width: (bbox.x1 - bbox.x0) / scale,
        height,
        fontSize: height,
        fontName: 'ocr-detected',
        isBold: false,
        isItalic: false,
      };
    });
}

/**
 * Starts a recognition worker. The engine never settles its start when the language fails to
 * load (it only reports the failure to `errorHandler`), so that report fails the start here and
 * ends the worker, which is caught as it is constructed (the engine builds it synchronously).
 */
async function startWorker(signal?: AbortSignal): Promise<TesseractWorker> {
  // The engine's files (its English data among them) may still be loading when Cancel comes.
  const cancelled = new Promise<never>((_, reject) => {
    if (signal?.aborted) reject(new Error('cancelled'));
    signal?.addEventListener('abort', () => reject(new Error('cancelled')), { once: true });
  });
  cancelled.catch(() => {});
  const [{ createWorker, OEM }, assets] = await Promise.race([Promise.all([import('tesseract.js'), loadOcrAssets()]), cancelled]);
  let fail: (reason: unknown) => void = () => {};
  const failed = new Promise<never>((_, reject) => (fail = reject));
  const Native = globalThis.Worker;
  let spawned: Worker | null = null;
  globalThis.Worker = class extends Native {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      spawned = this;
    }
  };
  let starting: Promise<TesseractWorker>;
  try {
    starting = createWorker([{ code: 'eng', data: assets.english }], OEM.LSTM_ONLY, {
      workerPath: assets.workerUrl,
      workerBlobURL: false,
      cacheMethod: 'none',
      logger: () => {},
      errorHandler: (error: unknown) => fail(new Error(String(error))),
    });
  } finally {
    globalThis.Worker = Native;
  }
  // Cancel ends the worker at once, whatever it is doing (loading its data or recognising).
  const abort = () => {
    (spawned as Worker | null)?.terminate();
    fail(new Error('cancelled'));
  };
  if (signal?.aborted) abort();
  signal?.addEventListener('abort', abort, { once: true });
  try {
    const worker = await Promise.race([starting, failed]);
    return worker;
  } catch (error) {
    (spawned as Worker | null)?.terminate();
    throw error;
  } finally {
    signal?.removeEventListener('abort', abort);
  }
}

async function recogniseLines(canvas: HTMLCanvasElement, signal?: AbortSignal): Promise<OcrLine[]> {
  const worker = await startWorker(signal);
  let stop = () => {};
  const stopped = new Promise<never>((_, reject) => {
    stop = () => {
      void worker.terminate().catch(() => {});
      reject(new Error('cancelled'));
    };
  });
  if (signal?.aborted) stop();
  signal?.addEventListener('abort', stop, { once: true });
  try {
    const { data } = await Promise.race([worker.recognize(canvas, {}, { blocks: true }), stopped]);
    return (data.blocks ?? []).flatMap((b) => b.paragraphs.flatMap((p) => p.lines.map((l) => ({ text: l.text, bbox: l.bbox }))));
  } finally {
    signal?.removeEventListener('abort', stop);
    await worker.terminate().catch(() => {});
  }
}

/** The render scale of a page: twice its size, less for a page too large to draw that big. */
export function ocrScale(width: number, height: number): number {
  const area = width * height;
  return area * OCR_SCALE * OCR_SCALE <= MAX_CANVAS_PIXELS ? OCR_SCALE : Math.sqrt(MAX_CANVAS_PIXELS / area);
}

/**
 * The page's items by recognition; never throws (a failure gives no items and is logged).
 * Aborting `signal` stops the page's drawing and its recognition worker at once.
 */
export async function ocrPage(page: PdfPageLike, signal?: AbortSignal): Promise<PdfTextItem[]> {
  const size = page.getViewport({ scale: 1 });
  const scale = ocrScale(size.width, size.height);
  const viewport = page.getViewport({ scale });
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  try {
    const context = canvas.getContext('2d');
    if (!context) {
      log.error('ocrPage: Failed to get 2D canvas context');
      return [];
    }
    const drawing = page.render({ canvasContext: context, canvas, viewport });
    const cancelDrawing = () => drawing.cancel?.();
    signal?.addEventListener('abort', cancelDrawing, { once: true });
    try {
      await drawing.promise;
    } finally {
      signal?.removeEventListener('abort', cancelDrawing);
    }
    return itemsOfOcrLines(await recogniseLines(canvas, signal), size.height, scale);
  } catch (error) {
    if (!signal?.aborted) log.error('ocrPage: OCR failed for page, returning empty results:', error);
    return [];
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}
