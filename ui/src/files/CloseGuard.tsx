// Closing over unsaved work. While the document holds changes not yet saved, the desktop shell
// holds a close request of the window back and sends "close-requested"; the user is then asked
// through the root's confirmation: Save, Discard or Cancel. With nothing unsaved the window
// closes as it always did. In the browser the page asks before it unloads.
import { useEffect } from 'react';
import { createLogger, isDocumentModified, useAppStore, type AppStore } from '../app';
import { lastSegment } from '../document';
import { appWindow, fs, invoke, isDesktopApp, listen } from '../platform';
import { useFileFlows, type FileFlows } from './fileFlows';

const log = createLogger('App', { always: true });

type Store = Pick<AppStore, 'getState' | 'actions'>;

/**
 * Whether closing now would lose work. The text differs from what was last read or written;
 * a file saved another way (staged through git, say) may still hold exactly that text.
 */
export async function hasUnsavedWork(store: Store): Promise<boolean> {
  const s = store.getState();
  if (!isDocumentModified(s)) return false;
  const { file } = s;
  if (file.cloudNote) return file.cloudNote.hasUnsavedChanges;
  try {
    if (isDesktopApp() && file.path) return (await fs.readTextFile(file.path)) !== s.text;
    if (!isDesktopApp() && file.fileHandle) return (await (await file.fileHandle.getFile()).text()) !== s.text;
  } catch {
    // Unreadable or gone: the text is only here.
  }
  return true;
}

/** Tells the shell whether a close must wait for the user; false lets the next close through. */
const holdClose = (unsaved: boolean) => invoke('set_unsaved_changes', { unsaved });

async function closeNow(): Promise<void> {
  await holdClose(false);
  await appWindow.close();
}

/** The shell held a close back: close at once when nothing would be lost, else ask. */
export async function onCloseRequested(store: Store, flows: Pick<FileFlows, 'saveDocument' | 'handleSaveAsLocal'>) {
  if (!(await hasUnsavedWork(store))) {
    store.actions.markSaved();
    await closeNow();
    return;
  }
  const { actions } = store;
  const { path, cloudNote } = store.getState().file;
  const name = cloudNote?.title ?? (path ? lastSegment(path) : null);
  actions.openConfirm({
    title: actions.text('Unsaved changes'),
    message: name
      ? actions.text('"{{name}}" has changes that are not saved. Save them before closing?', { name })
      : actions.text('The document has changes that are not saved. Save them before closing?'),
    confirmLabel: actions.text('Save'),
    cancelLabel: actions.text('Cancel'),
    alternative: { label: actions.text('Discard'), onSelect: closeNow },
    onConfirm: async () => {
      const file = store.getState().file;
      if (file.path || file.cloudNote) await flows.saveDocument();
      else await flows.handleSaveAsLocal();
      // A failed or cancelled save keeps the window open; its own notice says why.
      if (!(await hasUnsavedWork(store))) await closeNow();
    },
  });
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
