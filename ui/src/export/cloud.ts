// The cloud target of the exports belongs to the notes library: it is offered only when the
// notes feature is on and its public surface provides `cloudExportTarget`.
import { isFeatureEnabled, type AppStore } from '../app';
import * as notes from '../notes';

export interface ConnectedProvider {
  name: string;
  displayName: string;
  icon: string;
}

export interface CloudExportTarget {
  getConnectedCloudProviders(): Promise<ConnectedProvider[]>;
  /** A new note from the editor text; in export mode the open document stays as it is. */
  createCloudNoteFromEditor(title: string, request: { provider: string | null; exportMode?: boolean }): Promise<void>;
  /** Stores bytes as a file of the provider; false when the notes library is not there. */
  uploadFile(provider: string, fileName: string, bytes: Uint8Array): Promise<boolean>;
}

type NotesSurface = { cloudExportTarget?: (store: AppStore) => CloudExportTarget };

/** The notes library's export target for this store, or null when there is none. */
export function cloudTargetFor(store: AppStore): CloudExportTarget | null {
  if (!isFeatureEnabled('KEVO_NOTES')) return null;
  const make = (notes as unknown as NotesSurface).cloudExportTarget;
  return typeof make === 'function' ? make(store) : null;
}

// The last list found, shown by a dialog until its own refresh ends.
let lastProviders: ConnectedProvider[] = [];

export const knownProviders = () => lastProviders;

/** The connected providers (none without a cloud target); a failure counts as none. */
export async function connectedProviders(target: CloudExportTarget | null): Promise<ConnectedProvider[]> {
  if (!target) return [];
  try {
    lastProviders = await target.getConnectedCloudProviders();
  } catch {
    lastProviders = [];
  }
  return lastProviders;
}
