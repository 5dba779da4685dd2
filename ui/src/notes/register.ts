// Registers the notes feature: the RoroDivoz panel, the transfer dialog (the Extra dialog's
// transfer tile opens it by its kind) and the mounted piece that builds the manager and plugs the
// note glue into Save and Save As.
import { isFeatureEnabled, registerDialogs, registerMounts, registerPanels } from '../app';
import './dialogs';

export function register(): void {
  if (!isFeatureEnabled('KEVO_NOTES')) return;
  registerPanels({ notes: () => import('./NotesSidebar') });
  registerDialogs({ transfer: () => import('./TransferMarkdownModal') });
  registerMounts({ notes: () => import('./NotesMount') });
}
