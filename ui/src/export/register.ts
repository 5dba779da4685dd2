// Registers the export feature's dialogs and its mount with the root.
import { registerDialogs, registerMounts } from '../app';

export function register(): void {
  registerDialogs({
    export: () => import('./ExportModal'),
    'save-location': () => import('./SaveLocationModal'),
    'file-name': () => import('./FileNameModal'),
  });
  registerMounts({ 'export-progress': () => import('./ExportMount') });
}
