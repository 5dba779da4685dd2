// Registers the export feature's dialogs, its mount and the save-location offer of Save As.
import { registerDialogs, registerIntegrations, registerMounts } from '../app';

export function register(): void {
  registerDialogs({
    export: () => import('./ExportModal'),
    'save-location': () => import('./SaveLocationModal'),
    'file-name': () => import('./FileNameModal'),
  });
  registerMounts({ 'export-progress': () => import('./ExportMount') });
  registerIntegrations({ 'save-as-elsewhere': () => import('./saveAsElsewhere') });
}
