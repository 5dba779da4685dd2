// Closing over unsaved work. While the document holds changes not yet saved, the desktop shell
// holds a close request of the window back and sends "close-requested"; the user is then asked
// through the root's confirmation: Save, Discard or Cancel. With nothing unsaved the window
// closes as it always did. In the browser the page asks before it unloads.
import { useEffect } from 'react';
import { createLogger, isDocumentModified, useAppStore, type AppStore } from '../app';
import { appWindow, invoke, isDesktopApp, listen } from '../platform';
import { useFileFlows } from './fileFlows';
import { askToSaveFirst, type SaveCommands } from './unsaved';

const log = createLogger('App', { always: true });

type Store = Pick<AppStore, 'getState' | 'actions'>;

/** Tells the shell whether a close must wait for the user; false lets the next close through. */
const holdClose = (unsaved: boolean) => invoke('set_unsaved_changes', { unsaved });

async function closeNow(): Promise<void> {
  await holdClose(false);
  await appWindow.close();
}

/** The shell held a close back: close at once when nothing would be lost, else ask. */
export async function onCloseRequested(store: Store, flows: SaveCommands) {
  if (await askToSaveFirst(store, flows, 'close')) await closeNow();
}

/** Always mounted: keeps the shell told and answers its close requests; warns the browser's unload. */
export default function CloseGuard() {
  const store = useAppStore();
  const flows = useFileFlows();

  useEffect(() => {
    if (!isDesktopApp()) {
      const warn = (e: BeforeUnloadEvent) => {
        if (!isDocumentModified(store.getState())) return;
        e.preventDefault();
        e.returnValue = '';
      };
      window.addEventListener('beforeunload', warn);
      return () => window.removeEventListener('beforeunload', warn);
    }
    let told: boolean | null = null;
    const tell = () => {
      const unsaved = isDocumentModified(store.getState());
      if (unsaved === told) return;
      told = unsaved;
      holdClose(unsaved).catch((error) => log.error('Failed to tell the shell about unsaved changes:', error));
    };
    tell();
    const unsubscribe = store.subscribe(tell);
    let unlisten: (() => void) | undefined;
    let dropped = false;
    listen('close-requested', () => void onCloseRequested(store, flows))
      .then((fn) => {
        if (dropped) fn();
        else unlisten = fn;
      })
      .catch((error) => log.error('Failed to subscribe to close-requested:', error));
    return () => {
      dropped = true;
      unsubscribe();
      unlisten?.();
    };
  }, [store, flows]);

  return null;
}
