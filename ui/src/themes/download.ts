// "Download Latest": opens the release page with the system opener and closes the window, but
// never over unsaved text without asking first.
import { isDocumentModified, type AppStore } from '../app';
import { appWindow, createLogger, isDesktopApp, shell } from '../platform';
import { RELEASE_PAGE_URL } from './updates';

const log = createLogger('UpdateModal', { always: true });

async function openAndClose(): Promise<void> {
  if (isDesktopApp()) {
    try {
      await shell.openUrl(RELEASE_PAGE_URL);
    } catch (error) {
      log.error('Failed to open URL via desktop shell plugin:', error);
      window.open(RELEASE_PAGE_URL, '_blank', 'noopener,noreferrer');
    }
    try {
      await appWindow.close();
    } catch (error) {
      log.error('Failed to close desktop window:', error);
      window.close();
    }
    return;
  }
  window.open(RELEASE_PAGE_URL, '_blank', 'noopener,noreferrer');
  window.close();
}

export function downloadLatest(store: Pick<AppStore, 'getState' | 'actions'>, t: (key: string, fallback?: string) => string): void {
  if (!isDocumentModified(store.getState())) {
    void openAndClose();
    return;
  }
  store.actions.openConfirm({
    title: t('modals.update.title'),
    message: t('safeguards.update_unsaved_confirm'),
    confirmLabel: t('modals.update.download'),
    cancelLabel: t('actions.cancel'),
    onConfirm: () => openAndClose(),
  });
}
