// Registers the files feature's dialogs with the root.
import { registerDialogs, registerMounts } from '../app';

export function register(): void {
  registerDialogs({ file: () => import('./FileModal') });
  // Asks before a close or an unload throws away unsaved changes.
  registerMounts({
    'close-guard': () => import('./CloseGuard'),
    // The password question (`askPassword`); its code loads after start-up.
    'password-question': () => import('./PasswordQuestion'),
  });
}
