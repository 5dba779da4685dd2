// Registers KevoAI with the root: the API hosting dialog, the panel and the scan overlay.
import { registerDialogs, registerMounts, registerPanels } from '../app';

export function register(): void {
  registerDialogs({ aiConfig: () => import('./AIConfigModal') });
  registerPanels({ ai: () => import('./KevoAIPanel') });
  registerMounts({ 'kevoai-scan': () => import('./ScanOverlay') });
}
