// The export that is running, if any: the progress indicator shows it, and a second image export
// is refused while one runs.
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';

export interface ExportBusy {
  /** What is being exported ("PNG", "PDF"), or null. */
  task: string | null;
}

export const exportBusy = createStore<ExportBusy>(() => ({ task: null }));

export const useExportBusy = () => useStore(exportBusy, (s) => s.task);

/**
 * Runs `work` as the one export in progress; while another runs, calls `refused` instead and
 * answers false.
 */
export async function runExclusive(task: string, work: () => Promise<void>, refused: () => void): Promise<boolean> {
  if (exportBusy.getState().task) {
    refused();
    return false;
  }
  exportBusy.setState({ task });
  try {
    await work();
  } finally {
    exportBusy.setState({ task: null });
  }
  return true;
}
