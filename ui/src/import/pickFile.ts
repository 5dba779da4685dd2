// Choosing the file of an import: the system's open dialog on the desktop, a hidden file input in
// the browser. Small on purpose: it runs inside the click that started the import (a browser
// opens a file chooser only then); the converters load after the choice.
import { dialog, fs, isDesktopApp } from '../platform';

export interface ImportFileKind {
  /** The desktop dialog's filter. */
  filter: { name: string; extensions: string[] };
  /** The browser input's accept list. */
  accept: string;
}

export const PDF_FILE: ImportFileKind = { filter: { name: 'PDF Document', extensions: ['pdf'] }, accept: '.pdf' };
export const DOCX_FILE: ImportFileKind = { filter: { name: 'Word Document', extensions: ['docx'] }, accept: '.docx' };

export interface PickedFile {
  name: string;
  read(): Promise<Uint8Array>;
}

/** After the window gets the focus back, a choice still missing this long later counts as cancelled. */
export const CANCEL_WAIT_MS = 500;

const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

/** The chosen file, or null when the choice was cancelled. */
export async function pickImportFile(kind: ImportFileKind): Promise<PickedFile | null> {
  if (isDesktopApp()) {
    const path = await dialog.open({ multiple: false, filters: [kind.filter] });
    if (typeof path !== 'string' || path === '') return null;
    return { name: lastSegment(path), read: () => fs.readFile(path) };
  }
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = kind.accept;
    input.style.display = 'none';
    let settled = false;
    const finish = (file: File | null) => {
      if (settled) return;
      settled = true;
      window.removeEventListener('focus', onFocus);
      input.remove();
      resolve(file && { name: file.name, read: async () => new Uint8Array(await file.arrayBuffer()) });
    };
    const onFocus = () => setTimeout(() => finish(input.files?.[0] ?? null), CANCEL_WAIT_MS);
    input.addEventListener('change', () => finish(input.files?.[0] ?? null));
    input.addEventListener('cancel', () => finish(null));
    window.addEventListener('focus', onFocus);
    document.body.appendChild(input);
    input.click();
  });
}
