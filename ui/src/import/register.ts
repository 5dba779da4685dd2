// Registers the import dialogs and the Extra dialog's import tiles with the root. The file is
// chosen inside the tile's click (pickFile.ts is small); the converters load after the choice.
import { ready, registerDialogs, registerIntegrations } from '../app';
import { DOCX_FILE, PDF_FILE, pickImportFile } from './pickFile';

declare module '../app/dialogs' {
  interface DialogPayloads {
    'import-url': undefined;
    'import-progress': undefined;
  }
}

export function register(): void {
  registerDialogs({
    'import-url': () => import('./ImportMarkdownModal'),
    'import-progress': () => import('./ImportProgress'),
  });
  registerIntegrations({
    'import-pdf': ready(async (store) => {
      const file = await pickImportFile(PDF_FILE);
      if (file) await (await import('./pdfImport')).importPdf(store, file);
    }),
    'import-docx': ready(async (store) => {
      const file = await pickImportFile(DOCX_FILE);
      if (file) await (await import('./docxImport')).importDocx(store, file);
    }),
  });
}
