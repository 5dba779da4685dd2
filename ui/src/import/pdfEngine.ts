// The browser side of the PDF import: the PDF engine with its worker (an asset of the build, not
// fetched from elsewhere) and the conversion of decoded images to PNG data addresses.
import type { PdfDependencies, PdfEngine, PdfImageObject } from './pdfConvert';
import { createLogger } from '../platform';
import { MAX_CANVAS_PIXELS } from './limits';
import { ocrPage } from './ocr';

export async function loadPdfEngine(): Promise<PdfEngine> {
  // The engine's legacy build: it carries what older web views lack.
  const [pdfjs, worker] = await Promise.all([
    import('pdfjs-dist/legacy/build/pdf.mjs'),
    import('pdfjs-dist/legacy/build/pdf.worker.min.mjs?url'),
  ]);
  pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
  return pdfjs as unknown as PdfEngine;
}

const log = createLogger('PdfImport', { always: true });

// The engine's pixel layouts (ImageKind): 1 bit grey, RGB and RGBA.
const GRAYSCALE_1BPP = 1;
const RGB_24BPP = 2;
const RGBA_32BPP = 3;

/** RGBA pixels of a decoded image, or null for a layout this does not know. */
export function rgbaOf(image: PdfImageObject): Uint8ClampedArray<ArrayBuffer> | null {
  const { width, height, data } = image;
  if (!data) return null;
  const out = new Uint8ClampedArray(width * height * 4);
  const kind = image.kind ?? (data.length === width * height * 3 ? RGB_24BPP : RGBA_32BPP);
  if (kind === RGBA_32BPP) {
    if (data.length < out.length) return null;
    out.set(data.subarray(0, out.length));
  } else if (kind === RGB_24BPP) {
    if (data.length < width * height * 3) return null;
    for (let p = 0, s = 0; p < out.length; p += 4, s += 3) {
      out[p] = data[s];
      out[p + 1] = data[s + 1];
      out[p + 2] = data[s + 2];
      out[p + 3] = 255;
    }
  } else if (kind === GRAYSCALE_1BPP) {
    const rowBytes = (width + 7) >> 3;
    if (data.length < rowBytes * height) return null;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const on = (data[y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
        const p = (y * width + x) * 4;
        out[p] = out[p + 1] = out[p + 2] = on ? 255 : 0;
        out[p + 3] = 255;
      }
    }
  } else return null;
  return out;
}

/**
 * A PNG data address of a decoded image or bitmap, drawn through a canvas released afterwards.
 * An image larger than the import draws (the engine scales large ones down first) is left out.
 */
export function imageToPng(image: PdfImageObject): string | null {
  const { width, height } = image;
  if (!width || !height) return null;
  if (width * height > MAX_CANVAS_PIXELS) {
    log.warn(`An image of ${width} x ${height} pixels is too large to import and was left out.`);
    return null;
  }
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  try {
    const context = canvas.getContext('2d');
    if (!context) return null;
    if (image.bitmap) context.drawImage(image.bitmap, 0, 0);
    else {
      const rgba = rgbaOf(image);
      if (!rgba) return null;
      context.putImageData(new ImageData(rgba, width, height), 0, 0);
    }
    return canvas.toDataURL('image/png');
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

export const browserPdfDependencies: PdfDependencies = { engine: loadPdfEngine, ocrPage, imageToPng };
