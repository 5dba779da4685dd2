// "Import Docx": the chosen Word document replaces the editor text as Markdown.
import type { AppStore } from '../app';
import { createLogger } from '../platform';
import { convertDocxToMarkdown } from './docxConvert';
import type { PickedFile } from './pickFile';
import { importFailedText, replaceDocument } from './replace';

const log = createLogger('', { always: true });

export async function importDocx(store: Pick<AppStore, 'getState' | 'actions'>, file: PickedFile): Promise<void> {
  const app = store.actions;
  app.notify('toasts.importing', undefined, 'info');
  try {
    const markdown = await convertDocxToMarkdown(await file.read());
    void replaceDocument(store, markdown, { detach: true, onReplaced: () => app.notify('toasts.import_success', undefined, 'success') });
  } catch (error) {
    log.error('Docx import error:', error);
    app.showToast(importFailedText(app, error), 'error');
  }
}
