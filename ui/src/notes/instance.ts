// The notes library's one manager, built when this module is first evaluated while the notes
// feature is on (null when it is off). The module is loaded on first use of the library (the
// panel, the transfer dialog, saving or exporting to a connected provider), not at start-up, so
// the providers and their sign-in libraries stay unloaded until then.
import { isFeatureEnabled } from '../app';
import { cloudToastService } from '../cloud';
import { CloudManager } from './cloudManager';
import { attachCloudToasts } from './cloudToasts';

attachCloudToasts(cloudToastService);

export const cloudManager: CloudManager | null = isFeatureEnabled('KEVO_NOTES') ? new CloudManager() : null;
export { CloudManager };

// Warns before the page unloads while a save waits for the network.
if (cloudManager && typeof window !== 'undefined') {
  window.addEventListener('beforeunload', (event) => {
    if (!cloudManager.hasPendingSaves()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}
