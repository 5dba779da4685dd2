// The "Import PDF" flow over a stand-in PDF engine: progress, the many-pages warning, Cancel and
// failures, and what becomes of the document and the current file.
import { describe, expect, it } from 'vitest';
import { createAppStore, type AppStore } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import type { PdfDependencies, PdfEngine, PdfPageLike } from './pdfConvert';
import { importPdf } from './pdfImport';
import { importProgress } from './progress';

const page = (text: string): PdfPageLike => ({
  getTextContent: async () => ({ items: [{ str: text, transform: [12, 0, 0, 12, 10, 700], fontName: 'F1', width: 1, height: 12 }] }),
  getOperatorList: async () => ({ fnArray: [], argsArray: [] }),
  getViewport: () => ({ width: 100, height: 100 }),
  render: () => ({ promise: Promise.resolve() }),
  objs: { has: () => false, get: () => null },
  commonObjs: { has: () => false, get: () => null },
  cleanup: () => {},
});

function deps(pages: number, open?: () => Promise<never>): PdfDependencies {
  const engine: PdfEngine = {
    OPS: {},
    PDFWorker: class {
      destroy() {}
    },
    getDocument: () => ({
      promise: open?.() ?? Promise.resolve({ numPages: pages, getPage: async (n: number) => page(`Page ${n} carries more than enough text to need no recognition at all.`), destroy: async () => {} }),
    }),
  };
  return { engine: async () => engine, ocrPage: async () => [], imageToPng: () => null };
}

const file = { name: 'report.pdf', read: async () => new Uint8Array([1, 2, 3]) };
const toasts = (store: AppStore) => store.getState().toasts.map((t) => `${t.type}: ${t.message}`);

describe('importPdf', () => {
  it('shows the pages as they go, warns once about a long file, and detaches the new text from the current file', async () => {
    const store = createAppStore({ file: { ...createAppStore().getState().file, path: '/docs/old.md', fileHandle: null } });
    const seen = new Set<string>();
    const stop = importProgress.subscribe((s) => {
      if (s.total > 0) seen.add(`${s.page}/${s.total}`);
    });
    await importPdf(store, file, deps(250));
    stop();
    expect(seen.size).toBe(250);
    expect([...seen].slice(0, 2)).toEqual(['1/250', '2/250']);
    const s = store.getState();
    expect(s.text.split('\n\n')).toHaveLength(250);
    expect(s.file.path).toBeNull();
    expect(s.openDialog).toBeNull();
    expect(toasts(store)).toEqual(['info: toasts.importing_pdf', 'warning: toasts.pdf_large_file', 'success: toasts.pdf_import_success']);
  });

  it.each([
    ['password-protected', Object.assign(new Error('No password given'), { name: 'PasswordException' }), 'error: toasts.pdf_password_protected'],
    ['broken', new Error('Invalid PDF structure.'), 'error: toasts.import_error: Failed to import PDF: the file appears to be corrupted.'],
  ])('a %s file shows its error and leaves the document alone', async (_name, failure, toast) => {
    const store = createAppStore({ text: 'keep me', savedText: 'keep me', file: { ...createAppStore().getState().file, path: '/a.md' } });
    await importPdf(store, file, deps(1, () => Promise.reject(failure)));
    expect(store.getState().text).toBe('keep me');
    expect(store.getState().file.path).toBe('/a.md');
    expect(toasts(store).at(-1)).toBe(toast);
  });

  it('Cancel stops before the next page and keeps the document', async () => {
    const store = createAppStore({ text: 'keep me', savedText: 'keep me' });
    store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
    const stop = importProgress.subscribe((s) => {
      if (s.page === 2 && !s.cancelling) s.cancel?.();
    });
    await importPdf(store, file, deps(5));
    stop();
    expect(store.getState().text).toBe('keep me');
    expect(toasts(store).at(-1)).toBe('info: The import was cancelled; the document is unchanged.');
    expect(importProgress.getState().cancel).toBeNull();
  });
});
