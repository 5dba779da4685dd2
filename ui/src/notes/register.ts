// Registers the notes feature: the RoroDivoz panel, the transfer dialog (the Extra dialog's
// transfer tile opens it by its kind), the mounted piece that starts the connectivity monitor and
// the saver of open notes.
import { isFeatureEnabled, registerDialogs, registerMounts, registerPanels, registerSavers } from '../app';
import './dialogs';

export function register(): void {
  if (!isFeatureEnabled('KEVO_NOTES')) return;
  registerPanels({ notes: () => import('./NotesSidebar') });
  registerDialogs({ transfer: () => import('./TransferMarkdownModal') });
  registerMounts({ notes: () => import('./NotesMount') });
  registerSavers({ 'cloud-note': () => import('./noteSaver') });
}
