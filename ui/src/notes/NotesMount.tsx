// Mounted for the life of the page: starts the connectivity monitor, turns the cloud notices into
// toasts and plugs the note glue into Save and Save As. The notes manager (with its providers and
// their sign-in libraries) is not built here: the glue, the panel and the dialogs load it on first
// use, and a Save or Save As with no provider ever connected does not need it.
import { useEffect } from 'react';
import { useAppStore } from '../app';
import { setFileFlowIntegrations } from '../files';
import { setCloudToastSink } from './cloudToasts';
import { glueFor } from './glueFor';
import { OfflineManager } from './offlineManager';

export default function NotesMount() {
  const store = useAppStore();
  useEffect(() => {
    const glue = glueFor(store);
    setCloudToastSink((message, type) => store.actions.showToast(message, type));
    OfflineManager.getInstance();
    setFileFlowIntegrations({
      saveCurrentCloudNote: glue.saveCurrentCloudNote,
      getConnectedCloudProviders: glue.getConnectedCloudProviders,
    });
  }, [store]);
  return null;
}
