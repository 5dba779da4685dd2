// Registers the language dialog with the root; the root calls it once at start.
import { registerDialogs } from '../app';

export function register(): void {
  registerDialogs({ language: () => import('./LanguageModal') });
}
