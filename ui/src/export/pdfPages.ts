// The PDF of an image export: A4 pages cut from runs of page images. It runs in a worker of its
// own (pdfWorker.ts) where there is one, ended with the export: what the PDF library keeps of the
// last document it made then goes with it, instead of staying in the page for the session.
import { jsPDF } from 'jspdf';
import { A4_MM } from './a4';

/** One bitmap of a run of whole pages, as JPEG. */
export interface PageRun {
  image: Uint8Array;
  /** The index of the run's first page in the document. */
  firstPage: number;
  /** How many pages the image spans, from its top. */
  pages: number;
  /** The image's height in millimetres at the page's width. */
  imageHeight: number;
}

export interface PdfPages {
  add(run: PageRun): void;
  finish(): Uint8Array;
}

export function createPdfPages(): PdfPages {
  const pdf = new jsPDF({ orientation: 'p', unit: 'mm', format: 'a4' });
  return {
    add({ image, firstPage, pages, imageHeight }) {
      // JPEG: the PDF library embeds it as it is, while a PNG it would decode and compress
      // again, which takes several times longer than drawing the page.
      const alias = `pages-${firstPage}`;
      for (let i = 0; i < pages; i++) {
        if (firstPage + i > 0) pdf.addPage();
        pdf.addImage(image, 'JPEG', 0, -i * A4_MM.height, A4_MM.width, imageHeight, alias);
      }
    },
    finish: () => new Uint8Array(pdf.output('arraybuffer')),
  };
}

/** What the page sends the worker: a run, or the end (the worker answers the file's bytes). */
export type PdfRequest = { run: PageRun } | { finish: true };
/** What the worker answers. */
export type PdfReply = { bytes: Uint8Array } | { failed: string };
