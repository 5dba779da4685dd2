// What an export writes and where: file names, the element an image export captures, the A4
// page geometry of the PDF and the largest bitmap a browser draws. Pure; no page access.
import type { ViewFlags } from '../app';
import { QVLT_EXTENSION } from '../vault';
import { A4_MM } from './a4';
export { ENCRYPTED_FILTER } from '../vault';

export const DEFAULT_EXPORT_BASE = 'rizurazede';
export const ENCRYPTED_FILE_NAME = `${DEFAULT_EXPORT_BASE}${QVLT_EXTENSION}`;
export const PDF_FILE_NAME = `${DEFAULT_EXPORT_BASE}.pdf`;
export const PNG_FILTER = { name: 'PNG Image', extensions: ['png'] };
export const PDF_FILTER = { name: 'PDF Document', extensions: ['pdf'] };
export const ENCRYPTED_MIME = 'application/octet-stream';
/** Export passwords shorter than this are refused (the prompt asks for it). */
export const MIN_EXPORT_PASSWORD_LENGTH = 8;

export const PREVIEW_ID = 'preview-content';
export const EDITOR_ID = 'editor-textarea';

export const pngFileName = (base = DEFAULT_EXPORT_BASE) => `${base || DEFAULT_EXPORT_BASE}.png`;

/** The name of an encrypted upload: ".qvlt" is appended unless the name already ends in it. */
export const encryptedUploadName = (name: string) =>
  name.toLowerCase().endsWith(QVLT_EXTENSION) ? name : `${name}${QVLT_EXTENSION}`;

/** Characters, not UTF-16 units: an emoji counts once. */
export const isExportPasswordLongEnough = (password: string) => [...password].length >= MIN_EXPORT_PASSWORD_LENGTH;

/** The pane an image export captures: the editing pane in the edit-only view, else the preview. */
export const captureTargetFor = (view: ViewFlags) => (view.isEditFull ? EDITOR_ID : PREVIEW_ID);

export { A4_MM };
/** The capture's bitmap has twice the element's size in CSS pixels. */
export const CAPTURE_SCALE = 2;

/**
 * The largest bitmap drawn in one piece: browsers refuse canvases past about 32,767 pixels a side
 * or 268 million pixels, and the image encoders then give an empty result ("data:,").
 */
export const CANVAS_LIMITS = { side: 32_767, area: 268_435_456 };
/**
 * A run of pages of a long PDF stays inside the side limit and takes at most 256 MB of pixels;
 * each run costs one clone of the page, so runs are as long as that allows.
 */
export const PDF_CHUNK_LIMITS = { side: 32_767, area: 64 * 1024 * 1024 };

export const fitsCanvas = (width: number, height: number, limits = CANVAS_LIMITS) =>
  width > 0 && height > 0 && width <= limits.side && height <= limits.side && width * height <= limits.area;

/** The lowest scale an image is drawn at: below it text would come out blurred. */
export const MIN_PNG_SCALE = 1;

/**
 * The scale of a one-piece image of an element `width` x `height` CSS pixels: the capture scale,
 * or less when that bitmap would pass the browser's limits; null when even the lowest scale would.
 */
export function pngScale(width: number, height: number, limits = CANVAS_LIMITS): number | null {
  if (width <= 0 || height <= 0) return CAPTURE_SCALE;
  const fit = Math.min(
    CAPTURE_SCALE,
    limits.side / width,
    limits.side / height,
    Math.sqrt(limits.area / (width * height)),
  );
  // Rounded down to hundredths, so the bitmap's pixel size stays inside the limits.
  const scale = Math.floor(fit * 100) / 100;
  return scale >= MIN_PNG_SCALE ? scale : null;
}

/** Height of one A4 page in the element's CSS pixels, for an element `width` pixels wide. */
export const pageHeightPx = (width: number) => (width * A4_MM.height) / A4_MM.width;

/**
 * Pages of an element of `width` x `height` CSS pixels scaled to 210 mm wide: a capture exactly
 * 297 mm high is one page, anything higher starts another. At least one page.
 */
export function pdfPageCount(width: number, height: number): number {
  if (width <= 0 || height <= 0) return 1;
  return Math.max(1, Math.ceil((height * A4_MM.width) / (A4_MM.height * width)));
}

/** A run of whole pages captured as one bitmap: its first page and the CSS pixels it covers. */
export interface PdfChunk {
  firstPage: number;
  pages: number;
  /** Offset of the run from the element's top, and its height, in CSS pixels. */
  y: number;
  height: number;
}

/**
 * Splits the element into runs of whole pages, each small enough to draw as one bitmap at the
 * capture scale. Page k always starts k x 297 mm from the top, as if one image were cut into
 * pages; the last run ends with the element. Null when not even one page fits in a bitmap.
 */
export function pdfChunks(width: number, height: number, scale = CAPTURE_SCALE, limits = PDF_CHUNK_LIMITS): PdfChunk[] | null {
  const pageCount = pdfPageCount(width, height);
  const page = pageHeightPx(width);
  const devWidth = Math.ceil(width * scale);
  const devPage = Math.ceil(page * scale);
  const perChunk = Math.min(
    Math.floor(limits.side / devPage),
    Math.floor(limits.area / (devWidth * devPage)),
    pageCount,
  );
  if (devWidth > limits.side || perChunk < 1) return null;
  const chunks: PdfChunk[] = [];
  for (let first = 0; first < pageCount; first += perChunk) {
    const pages = Math.min(perChunk, pageCount - first);
    const y = first * page;
    chunks.push({ firstPage: first, pages, y, height: Math.max(1, Math.min(height, (first + pages) * page) - y) });
  }
  return chunks;
}
