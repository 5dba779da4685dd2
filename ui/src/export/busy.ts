// The export that is running, if any: a second image export is refused while one runs, and once
// drawing the image has taken longer than a moment the notice says that it is working, until the
// image is drawn (the save dialog follows) or the export failed.
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { releaseMemory } from '../platform';

export interface ExportBusy {
  /** What is being exported ("PNG", "PDF"), or null. */
  task: string | null;
  /** The notice is up: the drawing has taken longer than NOTICE_DELAY_MS and is not over. */
  notice: boolean;
}

/** Drawing that ends sooner than this shows no notice. */
export const NOTICE_DELAY_MS = 1000;

export const exportBusy = createStore<ExportBusy>(() => ({ task: null, notice: false }));

/** The task to name in the notice while it is up, else null. */
export const useExportNotice = () => useStore(exportBusy, (s) => (s.notice ? s.task : null));

/**
 * Runs `work` as the one export in progress; while another runs, calls `refused` instead and
 * answers false. `work` calls `drawn` once the image is drawn (or failed), which ends the notice;
 * the end of the work ends it in any case. The memory the drawing took is then given back.
 */
export async function runExclusive(task: string, work: (drawn: () => void) => Promise<void>, refused: () => void): Promise<boolean> {
  if (exportBusy.getState().task) {
    refused();
    return false;
  }
  exportBusy.setState({ task, notice: false });
  const due = setTimeout(() => exportBusy.setState({ notice: true }), NOTICE_DELAY_MS);
  const drawn = () => {
    clearTimeout(due);
    if (exportBusy.getState().notice) exportBusy.setState({ notice: false });
  };
  try {
    await work(drawn);
  } finally {
    drawn();
    exportBusy.setState({ task: null });
    releaseMemory();
  }
  return true;
}

/** How long a page that draws no frames (a hidden window) holds up the work at a step. */
const NO_FRAME_WAIT_MS = 100;

/**
 * Between two long steps of drawing: a step can hold the page for seconds, during which no timer
 * runs and nothing is drawn on the screen, so the notice that came due meanwhile shows now, before
 * the next step starts, and not only once all of them are over.
 */
export function letNoticeShow(): Promise<void> {
  return new Promise((resolve) => {
    const go = () => {
      clearTimeout(fallback);
      resolve();
    };
    const fallback = setTimeout(go, NO_FRAME_WAIT_MS);
    // The due timer runs first, then a frame shows what it changed.
    setTimeout(() => requestAnimationFrame(() => setTimeout(go, 0)), 0);
  });
}
