// PDF to Markdown: reads each page's positioned text runs (falling back to text recognition on
// pages that carry almost none) and its images, rebuilds the structure (pdfLayout.ts) as HTML and
// converts that to Markdown. Pages are read one after another; the conversion yields to the event
// loop between them. Cancel ends it at any point, the engine's worker with it.
import { createLogger } from '../platform';
import { checkConvertedText, IMPORT_TEXT_LIMIT, ImportLimitError, PDF_CANVAS_MAX_BYTES, PDF_MAX_IMAGE_PIXELS, textTooLarge } from './limits';
import { htmlToMarkdown } from './markdown';
import { blockToHtml, layoutBlocks, pageLines, styleOfFont, type PdfLine, type PdfTextItem } from './pdfLayout';

const log = createLogger('PdfImport', { always: true });

/** A page carrying this many non-blank characters or fewer is recognised as an image. */
export const TEXT_THRESHOLD = 50;
/** Past this many pages the import warns that it may take a moment. */
export const LARGE_DOCUMENT_PAGES = 200;

export type PdfImportErrorCode = 'PASSWORD_PROTECTED' | 'CORRUPTED';

export class PdfImportError extends Error {
  readonly code: PdfImportErrorCode;
  constructor(message: string, code: PdfImportErrorCode) {
    super(message);
    this.name = 'PdfImportError';
    this.code = code;
  }
}

/** Thrown when the signal given to the conversion is aborted; nothing was produced. */
export class ImportCancelled extends Error {
  constructor() {
    super('The import was cancelled.');
    this.name = 'ImportCancelled';
  }
}

export const PASSWORD_MESSAGE = 'This PDF is password-protected and cannot be imported.';
export const CORRUPTED_MESSAGE = 'Failed to import PDF: the file appears to be corrupted.';

// The parts of the PDF engine the conversion uses.
interface PdfObjects {
  has(id: string): boolean;
  get(id: string): unknown;
}
type TextContent = { items: Array<Record<string, unknown>> };
export interface PdfPageLike {
  getTextContent(): Promise<TextContent>;
  streamTextContent?(): ReadableStream<TextContent>;
  getOperatorList(): Promise<{ fnArray: number[]; argsArray: unknown[][] }>;
  getViewport(o: { scale: number }): { width: number; height: number };
  render(o: Record<string, unknown>): { promise: Promise<void>; cancel?: () => void };
  objs: PdfObjects;
  commonObjs: PdfObjects;
  cleanup(): void;
}
export interface PdfDocumentLike {
  numPages: number;
  getPage(n: number): Promise<PdfPageLike>;
  destroy(): Promise<void>;
}
export interface PdfEngine {
  getDocument(src: Record<string, unknown>): { promise: Promise<PdfDocumentLike>; destroy?: () => Promise<void> };
  OPS: Record<string, number>;
  /** The engine's worker: destroying it ends the worker's thread at once. */
  PDFWorker: new () => { destroy(): void };
}

/** Decoded image data as the engine hands it out. */
export interface PdfImageObject {
  width: number;
  height: number;
  kind?: number;
  data?: Uint8Array | Uint8ClampedArray;
  bitmap?: CanvasImageSource;
}

export interface ConvertOptions {
  /** Read at most this many pages. */
  maxPages?: number;
  /** false turns recognition off; any other value leaves it on. */
  forceOcr?: boolean;
  /** Called after each page with its number and the page total. */
  onPageProgress?: (page: number, total: number) => void;
  /** Called before a page is recognised as an image. */
  onOcrPage?: (page: number, total: number) => void;
  /** Aborting stops the conversion at once: the engine's worker and the page's recognition end. */
  signal?: AbortSignal;
}

export interface PdfDependencies {
  engine: () => Promise<PdfEngine>;
  ocrPage: (page: PdfPageLike, signal?: AbortSignal) => Promise<PdfTextItem[]>;
  /** A PNG data address of an image, or null when it cannot be had. */
  imageToPng: (image: PdfImageObject) => string | null;
}

const nonBlankCount = (texts: string[]) => texts.reduce((n, t) => n + t.replace(/\s/g, '').length, 0);
const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The real font name of a text run (the runs themselves carry only the engine's internal name). */
function realFontName(page: PdfPageLike, internal: string): string {
  try {
    if (page.commonObjs.has(internal)) {
      const font = page.commonObjs.get(internal) as { name?: unknown } | null;
      if (font && typeof font.name === 'string' && font.name) return font.name;
    }
  } catch {
    /* not loaded: the internal name stays */
  }
  return internal;
}

/**
 * The page's text runs. Read from the engine's stream with a reader: the engine's own collector
 * iterates the stream with for-await, which some web views (the desktop one among them) lack.
 */
async function textContentOf(page: PdfPageLike, budget: TextBudget): Promise<TextContent> {
  if (!page.streamTextContent) {
    const content = await page.getTextContent();
    budget.spend(content.items.reduce((n, run) => n + (typeof run.str === 'string' ? run.str.length : 0), 0));
    return content;
  }
  const reader = page.streamTextContent().getReader();
  const items: TextContent['items'] = [];
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return { items };
      // A small file may hold far more text than the editor can take: reading stops there.
      budget.spend(value.items.reduce((n, run) => n + (typeof run.str === 'string' ? run.str.length : 0), 0));
      items.push(...value.items);
    }
  } catch (error) {
    await reader.cancel().catch(() => {});
    throw error;
  }
}

/** What the conversion has taken so far, in characters of text and image addresses. */
class TextBudget {
  private used = 0;
  constructor(private readonly limit: number) {}
  spend(size: number): void {
    this.used += size;
    if (this.used > this.limit) throw textTooLarge(this.limit);
  }
}

async function textItemsOf(page: PdfPageLike, budget: TextBudget): Promise<PdfTextItem[]> {
  const content = await textContentOf(page, budget);
  const items: PdfTextItem[] = [];
  for (const run of content.items) {
    const text = run.str;
    if (typeof text !== 'string' || text === '') continue; // marked-content entries carry no str
    const [a, b, , , e, f] = run.transform as number[];
    const fontName = realFontName(page, String(run.fontName ?? ''));
    items.push({
      text,
      x: e,
      y: f,
      width: Number(run.width ?? 0),
      height: Number(run.height ?? 0),
      fontSize: Math.sqrt(a * a + b * b),
      fontName,
      ...styleOfFont(fontName),
    });
  }
  return items;
}

function imagesOf(page: PdfPageLike, ops: { fnArray: number[]; argsArray: unknown[][] }, OPS: Record<string, number>, deps: PdfDependencies, index: number, budget: TextBudget): string[] {
  const out: string[] = [];
  const byId = new Set([OPS.paintImageXObject, OPS.paintImageXObjectRepeat].filter((n) => n !== undefined));
  ops.fnArray.forEach((fn, i) => {
    let image: unknown = null;
    try {
      if (byId.has(fn)) {
        const id = String(ops.argsArray[i][0]);
        const objects = id.startsWith('g_') ? page.commonObjs : page.objs;
        image = objects.has(id) ? objects.get(id) : null;
      } else if (fn === OPS.paintInlineImageXObject) image = ops.argsArray[i][0];
      else return;
      if (!image) return;
      const png = deps.imageToPng(image as PdfImageObject);
      if (!png) return;
      budget.spend(png.length);
      out.push(png);
    } catch (error) {
      if (error instanceof ImportLimitError) throw error;
      log.warn(`Failed to read an image of page ${index}:`, error);
    }
  });
  return out;
}

/**
 * The Markdown text of a PDF file. Throws PdfImportError when it cannot be opened, and
 * ImportCancelled as soon as the signal is aborted, whatever the engine is doing then.
 */
export async function convertPdfToMarkdown(bytes: Uint8Array, options: ConvertOptions, deps: PdfDependencies): Promise<string> {
  const { signal } = options;
  if (signal?.aborted) throw new ImportCancelled();
  const engine = await deps.engine();
  if (signal?.aborted) throw new ImportCancelled();
  // The engine works in a worker of this conversion's own. Cancel ends that worker at once, in
  // the middle of a page if need be: the engine's own way to stop asks the worker and waits for
  // its answer, which a worker busy with one huge page gives only once the page is done.
  const worker = new engine.PDFWorker();
  // The engine takes the buffer over; the caller keeps its bytes. Images past the first limit
  // are left out; those past the second are scaled down in the engine's worker before they
  // reach the page.
  const task = engine.getDocument({
    data: bytes.slice(),
    worker,
    isEvalSupported: false,
    verbosity: 0,
    maxImageSize: PDF_MAX_IMAGE_PIXELS,
    canvasMaxAreaInBytes: PDF_CANVAS_MAX_BYTES,
  });
  let stop = () => {};
  const cancelled = new Promise<never>((_, reject) => {
    stop = () => {
      void task.destroy?.().catch(() => {});
      worker.destroy();
      reject(new ImportCancelled());
    };
  });
  signal?.addEventListener('abort', stop, { once: true });
  try {
    // What the engine answers after a Cancel (or never answers) is left behind unread.
    return await Promise.race([convertDocument(task, engine, options, deps), cancelled]);
  } finally {
    signal?.removeEventListener('abort', stop);
    worker.destroy();
  }
}

async function convertDocument(task: ReturnType<PdfEngine['getDocument']>, engine: PdfEngine, options: ConvertOptions, deps: PdfDependencies): Promise<string> {
  const { signal } = options;
  let pdf: PdfDocumentLike;
  try {
    pdf = await task.promise;
  } catch (error) {
    if (signal?.aborted) throw new ImportCancelled();
    if ((error as { name?: string } | null)?.name === 'PasswordException') throw new PdfImportError(PASSWORD_MESSAGE, 'PASSWORD_PROTECTED');
    log.error('Failed to open PDF:', error);
    throw new PdfImportError(CORRUPTED_MESSAGE, 'CORRUPTED');
  }
  let lines: PdfLine[] = [];
  let images: string[] = [];
  const budget = new TextBudget(IMPORT_TEXT_LIMIT);
  try {
    const total = options.maxPages !== undefined && options.maxPages < pdf.numPages ? Math.max(0, options.maxPages) : pdf.numPages;
    for (let n = 1; n <= total; n++) {
      if (signal?.aborted) throw new ImportCancelled();
      const page = await pdf.getPage(n);
      // The operator list comes first: it loads the fonts whose real names the text runs need.
      let ops: { fnArray: number[]; argsArray: unknown[][] } | null = null;
      try {
        ops = await page.getOperatorList();
      } catch (error) {
        if (signal?.aborted) throw new ImportCancelled();
        log.warn(`Failed to get operator list for page ${n - 1}`, error);
      }
      let items = await textItemsOf(page, budget);
      if (nonBlankCount(items.map((i) => i.text)) <= TEXT_THRESHOLD && options.forceOcr !== false) {
        options.onOcrPage?.(n, total);
        // Recognition that finds nothing keeps what text the page had.
        const recognised = await deps.ocrPage(page, signal);
        if (signal?.aborted) throw new ImportCancelled();
        if (recognised.length > 0) {
          budget.spend(recognised.reduce((sum, item) => sum + item.text.length, 0));
          items = recognised;
        }
      }
      lines = lines.concat(pageLines(items));
      if (ops) images = images.concat(imagesOf(page, ops, engine.OPS, deps, n - 1, budget));
      page.cleanup();
      options.onPageProgress?.(n, total);
      await yieldToEventLoop();
    }
    if (signal?.aborted) throw new ImportCancelled();
    const html = layoutBlocks(lines, images).map(blockToHtml).join('\n');
    return checkConvertedText(htmlToMarkdown(html, { plainImages: true }));
  } catch (error) {
    // What a cancelled engine answers meanwhile is no failure of the file.
    if (signal?.aborted) throw new ImportCancelled();
    throw error;
  } finally {
    lines = [];
    images = [];
    // A cancelled import does not wait for the engine to wind down.
    const closing = pdf.destroy().catch(() => {});
    if (!signal?.aborted) await closing;
  }
}
