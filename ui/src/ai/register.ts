// Registers KevoAI with the root: the API hosting dialog, the panel and the scan overlay.
import { registerDialogs, registerMounts, registerPanels } from '../app';

export function register(): void {
  registerDialogs({ aiConfig: () => import('./AIConfigModal') });
  registerPanels({
    ai: () => {
      // A repository scan starts only from the panel: its full-window layer is mounted with the
      // panel's first load, not at start-up.
      registerMounts({ 'kevoai-scan': () => import('./ScanOverlay') });
      return import('./KevoAIPanel');
    },
  });
}
