// PNG and PDF images of what the user sees. One page element is drawn into a bitmap by
// html2canvas in a cloned copy of the page restyled for print (black text, light-grey borders,
// white background, nothing clipped); the live page is not changed. Failures are told with the
// blocking alert box; successes are silent.
import type { Options } from 'html2canvas';
import { englishText, shownText, TextError, type TextOf } from '../i18n/textError';
import { createLogger, dialog, fs, isDesktopApp, messageOf } from '../platform';
import type { WriteFailed } from '../files';
import { renderWholePreview } from '../preview';
import { downloadBlob } from '../ui-kit';
import { letNoticeShow } from './busy';
import type { PageRun, PdfReply, PdfRequest } from './pdfPages';
import {
  A4_MM,
  CAPTURE_SCALE,
  DEFAULT_EXPORT_BASE,
  EDITOR_ID,
  PDF_FILE_NAME,
  PDF_FILTER,
  PNG_FILTER,
  PREVIEW_ID,
  pdfChunks,
  pngFileName,
  pngScale,
} from './targets';

const log = createLogger('', { always: true });

/** The id of the copy of the editor text that the edit-only view exports. */
export const EDITOR_COPY_ID = 'editor-export-copy';

export interface ImageExportOptions {
  /** The whole document text. The editing surface draws only the lines in view, so the export of
   * the editing pane draws the text itself, in the pane's font and width. */
  text?: () => string;
  /** Called once the image is drawn, or drawing it failed: before the save dialog or the message. */
  drawn?: () => void;
  /** Hears a chosen file that could not be written (the notice says why); without it, an alert. */
  writeFailed?: WriteFailed;
  /** Looks up the texts of refusals in the interface language; without it, they are English. */
  translate?: TextOf;
}

/** JPEG quality of the PDF's page images: no visible change to text drawn at twice its size. */
const PDF_JPEG_QUALITY = 0.92;

/** A refusal the user reads in the interface language; its message is the English. */
class ExportError extends TextError {}


interface Source {
  element: HTMLElement;
  id: string;
  release(): void;
}

function sourceFor(id: string, options: ImageExportOptions): Source | null {
  const element = document.getElementById(id);
  if (!element) return null;
  if (id === EDITOR_ID && options.text) return editorCopy(element, options.text());
  return { element, id, release() {} };
}

/** The preview renders blocks and draws diagrams only as they come near the view; an image shows
 * them all, held in the page until the source is released. */
async function drawnInFull(source: Source): Promise<void> {
  if (source.id !== PREVIEW_ID) return;
  const hold = await renderWholePreview(source.element);
  const release = source.release;
  source.release = () => {
    hold();
    release();
  };
}

// The text laid out as the pane lays it out (its font, padding, width and wrapping), off screen.
function editorCopy(content: HTMLElement, text: string): Source {
  const pane = content.closest<HTMLElement>('.textarea-horizontal-full, .textarea-parallel') ?? content;
  const font = getComputedStyle(content);
  const box = getComputedStyle(pane);
  const copy = document.createElement('div');
  copy.id = EDITOR_COPY_ID;
  copy.setAttribute('aria-hidden', 'true');
  Object.assign(copy.style, {
    position: 'absolute',
    left: '-100000px',
    top: '0',
    width: `${pane.clientWidth || 800}px`,
    boxSizing: 'border-box',
    padding: box.padding,
    fontFamily: font.fontFamily,
    fontSize: font.fontSize,
    lineHeight: font.lineHeight,
    tabSize: font.tabSize,
    whiteSpace: 'pre-wrap',
    overflowWrap: 'anywhere',
    background: '#ffffff',
    color: '#000000',
  });
  // A final line break would otherwise draw no last (empty) line.
  copy.textContent = text.endsWith('\n') ? `${text} ` : text;
  document.body.appendChild(copy);
  return { element: copy, id: copy.id, release: () => copy.remove() };
}

/**
 * Print colours and no clipping, in the clone the library draws. The element keeps the width
 * it has on screen, so that its lines break where the user sees them break.
 */
function restyleClone(doc: Document, id: string, width: number): void {
  const el = doc.getElementById(id);
  if (el) {
    Object.assign(el.style, {
      height: 'auto',
      maxHeight: 'none',
      overflow: 'visible',
      width: `${width}px`,
      boxSizing: 'border-box',
      maxWidth: 'none',
      margin: '0',
      flex: 'none',
      color: '#000000',
    });
    for (const child of el.querySelectorAll<HTMLElement | SVGElement>('*')) {
      child.style.color = '#000000';
      child.style.borderColor = '#cccccc';
    }
    splitWrappedInlineBoxes(el);
  }
  doc.body.style.height = 'auto';
  doc.body.style.overflow = 'visible';
}

const hasBox = (style: CSSStyleDeclaration) =>
  !/^(transparent|rgba\(0, 0, 0, 0\))$/.test(style.backgroundColor) ||
  style.backgroundImage !== 'none' ||
  ['Top', 'Right', 'Bottom', 'Left'].some((side) => parseFloat(style.getPropertyValue(`border-${side.toLowerCase()}-width`)) > 0);

/**
 * Where each line after the first of an inline element begins: a text node and an offset in it.
 * Its first line may hold no text at all, only its left padding at the end of a line.
 */
function lineStarts(element: HTMLElement): Array<{ node: Text; offset: number }> {
  const lines = Array.from(element.getClientRects());
  const starts: Array<{ node: Text; offset: number }> = [];
  const range = element.ownerDocument.createRange();
  const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  let line = 0;
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    for (let i = 0; i < node.data.length; i++) {
      // A space where the line breaks takes no room at the line's end.
      if (/\s/.test(node.data[i])) continue;
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rect = range.getClientRects()[0];
      if (!rect) continue;
      const middle = rect.top + rect.height / 2;
      let next = line;
      while (next + 1 < lines.length && middle > lines[next].bottom) next++;
      if (next !== line) starts.push({ node, offset: i });
      line = next;
    }
  }
  return starts;
}

/**
 * The capture library paints an inline element's background and border over the one rectangle
 * that holds all its lines, so inline code that wraps covers the whole paragraph in grey and
 * hides the text around it. In the clone, such an element becomes one element per line, each
 * sliced as the browser slices it (padding, border and rounding only at its outer ends), which
 * lays out exactly as before.
 */
function splitWrappedInlineBoxes(root: HTMLElement): void {
  const view = root.ownerDocument.defaultView;
  if (!view) return;
  const wrapped: Array<{ element: HTMLElement; starts: Array<{ node: Text; offset: number }> }> = [];
  for (const element of root.querySelectorAll<HTMLElement>('*')) {
    if (element.getClientRects().length < 2) continue;
    const style = view.getComputedStyle(element);
    if (style.display !== 'inline' || !hasBox(style)) continue;
    const starts = lineStarts(element);
    if (starts.length > 0) wrapped.push({ element, starts });
  }
  // Measured first, changed afterwards; the last line is split off first, so that earlier
  // offsets still point into the same text.
  for (const { element, starts } of wrapped.reverse()) {
    const pieces = [element];
    for (const { node, offset } of [...starts].reverse()) {
      const range = element.ownerDocument.createRange();
      range.setStart(node, offset);
      range.setEndAfter(element);
      const rest = range.extractContents();
      const piece = rest.firstElementChild as HTMLElement | null;
      element.after(rest);
      if (piece) pieces.splice(1, 0, piece);
    }
    pieces.forEach((piece, index) => {
      if (index > 0) {
        piece.removeAttribute('id');
        Object.assign(piece.style, { paddingLeft: '0', marginLeft: '0', borderLeftWidth: '0', borderTopLeftRadius: '0', borderBottomLeftRadius: '0' });
      }
      if (index < pieces.length - 1) {
        Object.assign(piece.style, { paddingRight: '0', marginRight: '0', borderRightWidth: '0', borderTopRightRadius: '0', borderBottomRightRadius: '0' });
      }
    });
  }
}

const sizeOf = (el: HTMLElement) => ({ width: el.scrollWidth, height: el.scrollHeight });

/**
 * Draws at the element's size; when the element changed size while it was being drawn (a late
 * layout step of the whole preview), draws again at the new size, so that the image does not
 * cut off the end of the document. A few attempts at most.
 */
async function atSteadySize<T>(source: Source, drawAt: (size: { width: number; height: number }) => Promise<T>): Promise<T> {
  let size = sizeOf(source.element);
  for (let attempt = 1; ; attempt++) {
    await letNoticeShow();
    const result = await drawAt(size);
    const now = sizeOf(source.element);
    if (attempt >= 3 || (now.width === size.width && now.height === size.height)) return result;
    size = now;
  }
}

// Only the element and what holds it are cloned: the rest of the page cannot show in the
// image, and cloning it is most of the library's time.
const outside = (target: HTMLElement) => (el: Element) =>
  document.body.contains(el) && !el.contains(target) && !target.contains(el);

/**
 * A horizontal strip of the element that one bitmap shows: the element's children lying wholly
 * above or below it are neither cloned nor drawn, which for a long document is most of the work
 * and of the memory of each bitmap. `top` is where the first child drawn stands below the
 * element's top when children above it were left out.
 */
interface Strip {
  skipped: Set<Element>;
  top: number | null;
}

/** Kept beyond a strip's edges: what a child paints outside its own box (shadows, tall glyphs). */
const STRIP_MARGIN_PX = 200;

function stripOf(element: HTMLElement, y: number, height: number): Strip {
  const skipped = new Set<Element>();
  let top: number | null = null;
  const origin = element.getBoundingClientRect().top - element.scrollTop;
  let above = true;
  for (const child of Array.from(element.children)) {
    const box = child.getBoundingClientRect();
    if (above && box.bottom - origin < y - STRIP_MARGIN_PX) {
      skipped.add(child);
      continue;
    }
    if (above && skipped.size > 0) top = box.top - origin;
    above = false;
    if (box.top - origin > y + height + STRIP_MARGIN_PX) skipped.add(child);
  }
  return { skipped, top };
}

/**
 * In the clone, a block of the height of the children left out above the strip, so that what is
 * drawn stands where it stands in the page. Margins that meet through it and rules on first
 * children can move the first child drawn, so its place is measured and the block corrected.
 */
function standIn(doc: Document, id: string, top: number): void {
  const el = doc.getElementById(id);
  let first = el?.firstElementChild ?? null;
  // The library puts an element's ::before content first, as an element of its own.
  while (first && first.tagName.toLowerCase() === 'html2canvaspseudoelement') first = first.nextElementSibling;
  if (!el || !first) return;
  const block = doc.createElement('div');
  Object.assign(block.style, { display: 'block', margin: '0', padding: '0', border: '0', height: `${top}px` });
  el.insertBefore(block, first);
  const off = top - (first.getBoundingClientRect().top - el.getBoundingClientRect().top);
  if (Math.abs(off) > 0.01) block.style.height = `${Math.max(0, top + off)}px`;
}

async function draw(source: Source, size: { width: number; height: number }, part: Partial<Options> = {}, strip?: Strip) {
  const { default: html2canvas } = await import('html2canvas');
  const outsideSource = outside(source.element);
  return html2canvas(source.element, {
    ignoreElements: strip ? (el) => strip.skipped.has(el) || outsideSource(el) : outsideSource,
    scale: CAPTURE_SCALE,
    useCORS: true,
    allowTaint: true,
    backgroundColor: '#ffffff',
    width: size.width,
    height: size.height,
    windowWidth: size.width,
    windowHeight: size.height,
    logging: false,
    onclone: (doc) => {
      restyleClone(doc, source.id, source.element.getBoundingClientRect().width);
      if (strip?.top != null) standIn(doc, source.id, strip.top);
    },
    ...part,
  });
}

type Drawing = 'image' | 'pdf_page' | 'image_use_pdf';
const tooLarge = (width: number, height: number, what: Drawing) =>
  new ExportError(`safeguards.export_too_large_${what}`, { width: Math.ceil(width), height: Math.ceil(height) });

/**
 * The encoded bitmap; a bitmap past the browser's limits encodes to nothing and is refused. The
 * canvas is emptied once read: its pixels (tens to hundreds of MB) would otherwise stay in the
 * page's process until a collection finds the canvas, which a page that allocates little may not
 * run for a long time.
 */
async function encode(canvas: HTMLCanvasElement, type: 'image/png' | 'image/jpeg', what: Drawing): Promise<Uint8Array> {
  const { width, height } = canvas;
  try {
    if (!width || !height) throw tooLarge(width, height, what);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, PDF_JPEG_QUALITY));
    if (!blob || blob.size === 0) throw tooLarge(width, height, what);
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

async function writeOnDesktop(bytes: Uint8Array, defaultPath: string, filter: typeof PNG_FILTER, kind: string, writeFailed?: WriteFailed) {
  let path: string | null = null;
  try {
    path = await dialog.save({ defaultPath, filters: [filter] });
    if (!path) return;
    await fs.writeFile(path, bytes);
    log.log(`${kind} saved successfully to:`, path);
  } catch (err) {
    log.error('Failed to save via Desktop:', err);
    if (path && writeFailed) writeFailed(path, err);
    else window.alert(`Failed to save via Desktop: ${messageOf(err)}`);
  }
}

/** Draws the element as one PNG image and saves it (save dialog or download). */
export async function saveAsPNG(id = PREVIEW_ID, baseName = DEFAULT_EXPORT_BASE, options: ImageExportOptions = {}) {
  const source = sourceFor(id, options);
  if (!source) {
    const message = `Element with id "${id}" not found. Please try again.`;
    log.error(message);
    window.alert(message);
    return;
  }
  let bytes: Uint8Array;
  try {
    await drawnInFull(source);
    const canvas = await atSteadySize(source, (size) => {
      // A long element is drawn smaller rather than into a bitmap the browser cannot hold.
      const scale = pngScale(size.width, size.height);
      if (scale === null) {
        throw tooLarge(size.width, size.height, 'image_use_pdf');
      }
      return draw(source, size, { logging: true, scale });
    });
    bytes = await encode(canvas, 'image/png', 'image');
  } catch (err) {
    options.drawn?.();
    log.error('Error generating PNG:', err);
    window.alert(err instanceof ExportError ? shownText(options.translate ?? englishText, err) : 'Failed to generate PNG. See console for details.');
    return;
  } finally {
    source.release();
  }
  options.drawn?.();
  const name = pngFileName(baseName);
  if (isDesktopApp()) await writeOnDesktop(bytes, name, PNG_FILTER, 'PNG', options.writeFailed);
  else downloadBlob(name, new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'image/png' }));
}

/**
 * The element as A4 portrait pages, 210 mm wide: page k shows the strip that starts k x 297 mm
 * from the top. A long element is drawn in runs of whole pages, each one bitmap.
 */
async function pdfBytes(source: Source): Promise<Uint8Array> {
  await drawnInFull(source);
  return atSteadySize(source, (size) => pdfAtSize(source, size));
}

async function pdfAtSize(source: Source, size: { width: number; height: number }): Promise<Uint8Array> {
  const chunks = pdfChunks(size.width, size.height);
  if (!chunks) throw tooLarge(size.width * CAPTURE_SCALE, size.height * CAPTURE_SCALE, 'pdf_page');
  const pdf = await pdfMaker();
  try {
    for (const chunk of chunks) {
      await letNoticeShow();
      const strip = stripOf(source.element, chunk.y, chunk.height);
      const canvas = await draw(source, { width: size.width, height: chunk.height }, {
        y: chunk.y,
        windowHeight: size.height,
      }, strip);
      const imageHeight = (canvas.height * A4_MM.width) / canvas.width;
      const image = await encode(canvas, 'image/jpeg', 'pdf_page');
      pdf.add({ image, firstPage: chunk.firstPage, pages: chunk.pages, imageHeight });
    }
    await letNoticeShow();
    return await pdf.finish();
  } finally {
    pdf.close();
  }
}

interface PdfMaker {
  /** Hands the run's image over (its buffer goes to the worker). */
  add(run: PageRun): void;
  finish(): Promise<Uint8Array>;
  close(): void;
}

/**
 * The PDF made in a worker of its own, ended by close(); in the page where no worker can run. The
 * PDF library keeps the last document it made for as long as it is loaded: in the page that was
 * tens of MB held for the rest of the session.
 */
async function pdfMaker(): Promise<PdfMaker> {
  let worker: Worker | null = null;
  if (typeof Worker !== 'undefined') {
    try {
      worker = new Worker(new URL('./pdfWorker.ts', import.meta.url), { type: 'module' });
    } catch (error) {
      log.warn('[Export] Making the PDF in the page:', error);
    }
  }
  if (!worker) {
    const pages = (await import('./pdfPages')).createPdfPages();
    return { add: (run) => pages.add(run), finish: async () => pages.finish(), close() {} };
  }
  const w = worker;
  let failure: Error | null = null;
  // The bytes, or the worker's failure (it could not load, or the library threw).
  const answer = new Promise<Uint8Array>((resolve, reject) => {
    const fail = (error: Error) => reject((failure ??= error));
    w.onmessage = (event: MessageEvent<PdfReply>) =>
      'bytes' in event.data ? resolve(event.data.bytes) : fail(new Error(event.data.failed));
    w.onerror = (event) => {
      event.preventDefault();
      fail(new Error(event.message || 'the PDF worker failed'));
    };
  });
  // Read by finish(); a failure while the runs are drawn ends the export at the next run.
  answer.catch(() => undefined);
  return {
    add(run) {
      if (failure) throw failure;
      w.postMessage({ run } satisfies PdfRequest, [run.image.buffer as ArrayBuffer]);
    },
    finish() {
      w.postMessage({ finish: true } satisfies PdfRequest);
      return answer;
    },
    close: () => w.terminate(),
  };
}

/** Draws the element as an A4 PDF and saves it (save dialog or download). */
export async function saveAsPDF(id = PREVIEW_ID, options: ImageExportOptions = {}) {
  const source = sourceFor(id, options);
  if (!source) {
    window.alert(`Element with id "${id}" not found`);
    return;
  }
  document.body.style.cursor = 'wait';
  try {
    let bytes: Uint8Array;
    try {
      bytes = await pdfBytes(source);
    } catch (err) {
      options.drawn?.();
      log.error('Error generating PDF:', err);
      window.alert(err instanceof ExportError ? shownText(options.translate ?? englishText, err) : 'Failed to generate PDF');
      return;
    } finally {
      source.release();
    }
    options.drawn?.();
    if (isDesktopApp()) await writeOnDesktop(bytes, PDF_FILE_NAME, PDF_FILTER, 'PDF', options.writeFailed);
    else downloadBlob(PDF_FILE_NAME, new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' }));
  } finally {
    document.body.style.cursor = 'default';
  }
}
