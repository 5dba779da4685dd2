// The notes library's one manager, built when this module is first evaluated (at start-up, by the
// notes mount) while the notes feature is on; null when it is off.
import { isFeatureEnabled } from '../app';
import { CloudManager } from './cloudManager';

export const cloudManager: CloudManager | null = isFeatureEnabled('KEVO_NOTES') ? new CloudManager() : null;
export { CloudManager };
