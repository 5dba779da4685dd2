// Registers KevoAI with the root: the API hosting dialog (its fields read at start-up), the panel
// and the scan overlay.
import { registerDialogs, registerMounts, registerPanels } from '../app';

export function register(): void {
  registerDialogs({ aiConfig: () => import('./AIConfigModal') });
  // A repository scan starts only from the panel: its full-window layer loads once the panel has
  // been asked for, not at start-up.
  let panelAsked: () => void = () => {};
  const panelLoading = new Promise<void>((resolve) => (panelAsked = resolve));
  registerPanels({
    ai: () => {
      panelAsked();
      return import('./KevoAIPanel');
    },
  });
  registerMounts({
    // The dialog's fields are read from the stored record at start-up, not at its first opening.
    'kevoai-config': () => import('./ConfigFill'),
    'kevoai-scan': () => panelLoading.then(() => import('./ScanOverlay')),
  });
}
