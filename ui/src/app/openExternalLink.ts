import { createLogger, isDesktopApp } from '../platform';
import { openUrl } from '../platform/shell';
import type { ShowToast } from '../ui-kit';

const log = createLogger('App', { always: true });

// Opens an address outside the interface; never throws. When the address cannot be opened it is
// copied to the clipboard, and the user is told either way.
export async function openExternalLink(url: string, showToast: ShowToast): Promise<void> {
  let opened = false;
  if (isDesktopApp()) {
    try {
      await openUrl(url);
      opened = true;
    } catch (error) {
      log.error('Failed to open link with the system browser:', error);
    }
  } else {
    try {
      window.open(url, '_blank', 'noopener');
      opened = true;
    } catch (error) {
      log.warn('Failed to open link in a new window:', error);
    }
  }
  if (opened) return;
  try {
    await navigator.clipboard.writeText(url);
    showToast('Unable to open link automatically. The URL has been copied to your clipboard.', 'warning');
  } catch {
    showToast('Unable to open or copy link automatically. Please open the URL manually from the address bar.', 'error');
  }
}
