// Registers the files feature's dialogs with the root.
import { registerDialogs } from '../app';

export function register(): void {
  registerDialogs({ file: () => import('./FileModal') });
}
