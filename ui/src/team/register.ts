// Registers the KevoTeam panel with the root; the root calls it once at start.
import { isFeatureEnabled, registerPanels } from '../app';

export function register(): void {
  if (isFeatureEnabled('KEVO_TEAM')) registerPanels({ team: () => import('./KevoTeamPanel') });
}
