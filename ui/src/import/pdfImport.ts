// "Import PDF": converts the chosen file page by page while a dialog shows the page in hand, then
// replaces the document. A failure or a Cancel leaves the document as it was.
import { createLogger, type AppStore } from '../app';
import { browserPdfDependencies } from './pdfEngine';
import { convertPdfToMarkdown, ImportCancelled, LARGE_DOCUMENT_PAGES, PdfImportError, type PdfDependencies } from './pdfConvert';
import type { PickedFile } from './pickFile';
import { IDLE_PROGRESS, importProgress } from './progress';
import { errorText, importFailedText, replaceDocument } from './replace';
import { reportImportError } from './report';

type Store = Pick<AppStore, 'getState' | 'actions'>;

const log = createLogger('PdfImport', { always: true });

export async function importPdf(store: Store, file: PickedFile, deps: PdfDependencies = browserPdfDependencies): Promise<void> {
  const app = store.actions;
  const controller = new AbortController();
  app.notify('toasts.importing_pdf', undefined, 'info');
  importProgress.setState({
    ...IDLE_PROGRESS,
    title: file.name,
    cancel: () => {
      controller.abort();
      importProgress.setState({ cancelling: true });
    },
  });
  app.openDialog('import-progress');
  let warned = false;
  let ocrNoticed = false;
  try {
    const bytes = await file.read();
    const markdown = await convertPdfToMarkdown(
      bytes,
      {
        signal: controller.signal,
        onOcrPage: (page, total) => {
          importProgress.setState({ page, total, ocr: true });
          if (!ocrNoticed) {
            ocrNoticed = true;
            app.notify('toasts.pdf_ocr_fallback', undefined, 'info');
          }
        },
        onPageProgress: (page, total) => {
          importProgress.setState({ page, total, ocr: false });
          if (!warned && total > LARGE_DOCUMENT_PAGES) {
            warned = true;
            app.notify('toasts.pdf_large_file', undefined, 'warning');
          }
        },
      },
      deps,
    );
    app.closeDialog('import-progress');
    void replaceDocument(store, markdown, { detach: true, onReplaced: () => app.notify('toasts.pdf_import_success', undefined, 'success') });
  } catch (error) {
    app.closeDialog('import-progress');
    if (error instanceof ImportCancelled) {
      app.notify('safeguards.import_cancelled', undefined, 'info');
      return;
    }
    log.error('PDF import error:', error);
    reportImportError(`PDF: ${errorText(error)}`);
    if (error instanceof PdfImportError && error.code === 'PASSWORD_PROTECTED') app.notify('toasts.pdf_password_protected', undefined, 'error');
    else app.showToast(importFailedText(app, error), 'error');
  } finally {
    importProgress.setState(IDLE_PROGRESS);
  }
}
