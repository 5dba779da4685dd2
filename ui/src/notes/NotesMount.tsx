// Mounted for the life of the page: builds the notes manager (which starts the connectivity
// monitor and loads the providers), turns the cloud notices into toasts, plugs the note glue into
// Save and Save As, and warns before the page unloads while a save waits for the network.
import { useEffect } from 'react';
import { useAppStore } from '../app';
import { cloudToastService } from '../cloud';
import { setFileFlowIntegrations } from '../files';
import { loadManager } from './glue';
import { glueFor } from './glueFor';
import type { CloudManager } from './cloudManager';

export default function NotesMount() {
  const store = useAppStore();
  useEffect(() => {
    const glue = glueFor(store);
    cloudToastService.initialize((message, type) => store.actions.showToast(message, type));
    setFileFlowIntegrations({
      saveCurrentCloudNote: glue.saveCurrentCloudNote,
      getConnectedCloudProviders: glue.getConnectedCloudProviders,
    });
    let manager: CloudManager | null = null;
    void loadManager().then((m) => (manager = m));
    const beforeUnload = (event: BeforeUnloadEvent) => {
      if (!manager?.hasPendingSaves()) return;
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', beforeUnload);
    return () => window.removeEventListener('beforeunload', beforeUnload);
  }, [store]);
  return null;
}
