// Public surface of the notes feature (RoroDivoz). Everything here loads the library on first
// use; the root only calls `register` (through ./register.ts).
import type { AppStore } from '../app';
import type { CloudContent } from '../cloud';
import type { CreateNoteRequest } from './glue';
import type { ConnectedProvider } from './notesState';
import type { NoteMetadata } from './metadata';

export { register } from './register';
export type { ConnectedProvider } from './notesState';

const glue = (store: AppStore) => import('./glueFor').then((m) => m.glueFor(store));

/** The notes manager, or null while the notes feature is off. */
export const loadCloudManager = () => import('./instance').then((m) => m.cloudManager);

/** The providers that are connected now, as {name, displayName, icon}, in registration order. */
export const getConnectedCloudProviders = async (store: AppStore): Promise<ConnectedProvider[]> =>
  (await glue(store)).getConnectedCloudProviders();

/**
 * Creates a note from the editor's text at a provider ("locallibrary:<id>" for one library). With
 * `exportMode` the open document stays as it is; otherwise the new note becomes the current one.
 * Tells the user the outcome itself; never throws.
 */
export const createCloudNoteFromEditor = async (store: AppStore, title: string, request: CreateNoteRequest): Promise<void> =>
  (await glue(store)).createCloudNoteFromEditor(title, request);

/**
 * Stores a file under a name of the caller's choosing as a note (for example an encrypted export
 * as "<name>.qvlt" bytes). Throws when the manager is off or the upload fails.
 */
export async function uploadToCloud(provider: string, fileName: string, content: CloudContent): Promise<NoteMetadata> {
  const manager = await loadCloudManager();
  if (!manager) throw new Error('Cloud manager not available');
  return manager.uploadFile(provider, fileName, content);
}
