// Makes an export's PDF off the page (see pdfPages.ts); the page ends the worker once it has the
// bytes or the export failed.
import { createPdfPages, type PdfPages, type PdfReply, type PdfRequest } from './pdfPages';

let pages: PdfPages | null = null;
let failed = false;
const tell = (reply: PdfReply, transfer: Transferable[] = []) => self.postMessage(reply, { transfer });

self.onmessage = (event: MessageEvent<PdfRequest>) => {
  if (failed) return;
  try {
    pages ??= createPdfPages();
    if ('run' in event.data) {
      pages.add(event.data.run);
    } else {
      const bytes = pages.finish();
      tell({ bytes }, [bytes.buffer]);
    }
  } catch (error) {
    failed = true;
    tell({ failed: String(error) });
  }
};
