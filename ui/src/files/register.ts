// Registers the files feature's dialogs, mounts and its saver of files (by path or by a handle
// picked in the browser) with the root.
import { ready, registerDialogs, registerMounts, registerSavers } from '../app';
import fileSaver from './fileSaver';

export function register(): void {
  registerDialogs({ file: () => import('./FileModal') });
  // The open and save commands load with the root, and their saver with them.
  registerSavers({ 'local-file': ready(fileSaver), 'browser-handle': ready(fileSaver) });
  // Asks before a close or an unload throws away unsaved changes.
  registerMounts({
    'close-guard': () => import('./CloseGuard'),
    // The password question (`askPassword`); its code loads after start-up.
    'password-question': () => import('./PasswordQuestion'),
  });
}
