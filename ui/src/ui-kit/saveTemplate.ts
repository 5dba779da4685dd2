// Saving a template file that the user asked for: on the desktop through the native save dialog
// and the file service, in a browser as a download. Shared by the theme and language templates.
import { createLogger, dialog, fs, isDesktopApp } from '../platform';

const log = createLogger('Template', { always: true });

export interface TemplateFile {
  fileName: string;
  /** The save dialog's filter, such as { name: 'CSS', extensions: ['css'] }. */
  filter: { name: string; extensions: string[] };
  mimeType: string;
  text: string;
}

/** Offers `text` as a download named `fileName` (browser mode). */
export function downloadText(fileName: string, text: string, mimeType: string): void {
  downloadBlob(fileName, new Blob([text], { type: mimeType }));
}

/** Offers the blob as a download named `fileName`; its temporary address is released at once. */
export function downloadBlob(fileName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/**
 * Saves a template. On the desktop: the save dialog, then the write, then an alert saying how it
 * went (cancelling does nothing). In a browser: a download, with no message.
 */
export async function saveTemplate(file: TemplateFile): Promise<void> {
  if (!isDesktopApp()) {
    downloadText(file.fileName, file.text, file.mimeType);
    return;
  }
  try {
    const target = await dialog.save({ defaultPath: file.fileName, filters: [file.filter] });
    if (!target) return;
    await fs.writeTextFile(target, file.text);
    window.alert('Template saved successfully!');
  } catch (error) {
    log.error('Failed to save file via Desktop:', error);
    window.alert('Failed to save template file.');
  }
}
