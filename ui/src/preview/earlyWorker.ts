// The preview's rendering worker, started as soon as this module runs, which the page's entry
// imports before the rest of the page's code: its own loading (the Markdown pipeline) then
// overlaps the page's, and it is warm when the first text comes. The first preview to mount takes
// it; later ones start their own.
import { createLogger } from '../platform/logger';

const log = createLogger('', { always: true });

let early: Worker | null = null;
let failed = false;

export function createPreviewWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./previewWorker.ts', import.meta.url), { type: 'module' });
  } catch (error) {
    log.warn('[Preview] Rendering on the main thread:', error);
    return null;
  }
}

/** Starts the worker now, for the first preview to take. */
function startPreviewWorker(): void {
  if (early || failed) return;
  early = createPreviewWorker();
  // A worker that cannot run is noticed even before a preview listens to it.
  if (early) early.onerror = () => (failed = true);
}

/** The worker started early if it is there and has not failed, else a new one (or none). */
export function takePreviewWorker(): Worker | null {
  const worker = early;
  early = null;
  if (worker && failed) {
    worker.terminate();
    failed = false;
    return null;
  }
  return worker ?? createPreviewWorker();
}

if (typeof window !== 'undefined') startPreviewWorker();
