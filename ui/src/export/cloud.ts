// The cloud target of the exports belongs to the notes library (its public surface); it is
// offered only while the notes feature is on.
import { isFeatureEnabled, type AppStore } from '../app';
import * as notes from '../notes';
import { createLogger } from '../platform';

export type ConnectedProvider = notes.ConnectedProvider;

const log = createLogger('', { always: true });

/** What the export dialogs use of the notes library. */
export interface CloudExportTarget {
  getConnectedCloudProviders(): Promise<ConnectedProvider[]>;
  /** A new note from the editor text; in export mode the open document stays as it is. */
  createCloudNoteFromEditor(title: string, request: { provider: string | null; exportMode?: boolean }): Promise<void>;
  /** Stores bytes as a file of the provider; false when the notes library is not there. */
  uploadFile(provider: string, fileName: string, bytes: Uint8Array): Promise<boolean>;
}

/** The notes library's export target for this store, or null while the notes feature is off. */
export function cloudTargetFor(store: AppStore): CloudExportTarget | null {
  if (!isFeatureEnabled('KEVO_NOTES')) return null;
  return {
    getConnectedCloudProviders: () => notes.getConnectedCloudProviders(store),
    createCloudNoteFromEditor: (title, request) => notes.createCloudNoteFromEditor(store, title, request),
    async uploadFile(provider, fileName, bytes) {
      if (!(await notes.loadCloudManager())) return false;
      await notes.uploadToCloud(provider, fileName, bytes);
      return true;
    },
  };
}

// The last list found, shown by a dialog until its own refresh ends.
let lastProviders: ConnectedProvider[] = [];

export const knownProviders = () => lastProviders;

/** The connected providers (none without a cloud target); a failure counts as none. */
export async function connectedProviders(target: CloudExportTarget | null): Promise<ConnectedProvider[]> {
  if (!target) return [];
  try {
    lastProviders = await target.getConnectedCloudProviders();
  } catch (err) {
    log.error('Failed to check cloud providers', err);
    lastProviders = [];
  }
  return lastProviders;
}
