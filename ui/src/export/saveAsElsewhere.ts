// Save As while a cloud place is connected offers the save-location dialog instead of a file.
import type { AppStore } from '../app';
import { cloudTargetFor, connectedProviders, type CloudExportTarget } from './cloud';

export default async function saveAsElsewhere(store: AppStore, target: CloudExportTarget | null = cloudTargetFor(store)): Promise<boolean> {
  if (!target || (await connectedProviders(target)).length === 0) return false;
  store.actions.openDialog('save-location', undefined);
  return true;
}
