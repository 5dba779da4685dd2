// The export commands and the connected cloud providers, for the dialogs.
import { useEffect, useMemo, useState } from 'react';
import { useAppStore } from '../app';
import { cloudTargetFor, connectedProviders, knownProviders, type CloudExportTarget, type ConnectedProvider } from './cloud';
import { createExportFlows, type ExportFlows } from './exportFlows';

export function useExportFlows(): { flows: ExportFlows; cloud: CloudExportTarget | null } {
  const store = useAppStore();
  return useMemo(() => {
    const cloud = cloudTargetFor(store);
    return { flows: createExportFlows(store, cloud), cloud };
  }, [store]);
}

/** The providers known so far (or `initial`), refreshed once when the dialog opens. */
export function useConnectedProviders(cloud: CloudExportTarget | null, initial?: ConnectedProvider[]): ConnectedProvider[] {
  const [list, setList] = useState<ConnectedProvider[]>(() => (cloud ? (initial ?? knownProviders()) : []));
  useEffect(() => {
    let live = true;
    void connectedProviders(cloud).then((found) => live && setList(found));
    return () => {
      live = false;
    };
  }, [cloud]);
  return list;
}
