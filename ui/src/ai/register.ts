// Registers KevoAI with the root: the API hosting dialog (its fields read at start-up), the panel
// and the scan overlay.
import { registerDialogs, registerMounts, registerPanels } from '../app';

export function register(): void {
  registerDialogs({ aiConfig: () => import('./AIConfigModal') });
  // The dialog's fields are read from the stored record at start-up, not at its first opening.
  registerMounts({ 'kevoai-config': () => import('./ConfigFill') });
  registerPanels({
    ai: () => {
      // A repository scan starts only from the panel: its full-window layer is mounted with the
      // panel's first load, not at start-up.
      registerMounts({ 'kevoai-scan': () => import('./ScanOverlay') });
      return import('./KevoAIPanel');
    },
  });
}
