// Mounted for the life of the page: starts the connectivity monitor and turns the cloud notices
// into toasts. The notes manager (with its providers and their sign-in libraries) is not built
// here: the glue, the panel and the dialogs load it on first use, and a Save or Save As with no
// provider ever connected does not need it.
import { useEffect } from 'react';
import { useAppStore } from '../app';
import { setCloudToastSink } from './cloudToasts';
import { OfflineManager } from './offlineManager';

export default function NotesMount() {
  const store = useAppStore();
  useEffect(() => {
    setCloudToastSink((message, type, options) => store.actions.showToast(message, type, options?.operation), store.actions.text);
    OfflineManager.getInstance();
  }, [store]);
  return null;
}
