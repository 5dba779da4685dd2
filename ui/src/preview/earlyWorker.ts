// The preview's rendering worker, started as soon as this module runs, which the page's entry
// imports before the rest of the page's code: its own loading (the Markdown pipeline) then
// overlaps the page's, and it is warm when the first text comes. When the page was started with a
// document, the worker is given the first step of its rendering as soon as it is read, and what
// it answers is kept for the preview. The first preview to mount takes the worker; later ones
// start their own.
import { startupText } from './startupDocument';
import { createLogger } from '../platform/logger';
import type { SentReply, WorkerMessage } from './renderProtocol';
import { renderSteps } from './renderSteps';

const log = createLogger('', { always: true });

let early: Worker | null = null;
let failed = false;
/** The text given to the early worker, and its answers so far. */
let given: string | null = null;
let answers: SentReply[] = [];
/** The early worker is rendering a text and has not answered it yet. */
let rendering = false;

export function createPreviewWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./previewWorker.ts', import.meta.url), { type: 'module' });
  } catch (error) {
    log.warn('[Preview] Rendering on the main thread:', error);
    return null;
  }
}

/** Starts the worker now, for the first preview to take, and gives it the start's document. */
export function startPreviewWorker(opened: Promise<string | null> = startupText()): void {
  if (early || failed) return;
  early = createPreviewWorker();
  if (!early) return;
  // A worker that cannot run is noticed even before a preview listens to it.
  early.onerror = () => (failed = true);
  early.onmessage = (event: MessageEvent<WorkerMessage>) => {
    if ('rendering' in event.data) rendering = true;
    else if ('ids' in event.data) {
      answers.push(event.data);
      rendering = false;
    }
  };
  void opened.then((text) => {
    if (!text || !early || failed || given !== null) return;
    // Only the first step of its rendering: all that is kept while no preview takes the worker.
    given = renderSteps(null, text)[0];
    early.postMessage({ text: given });
  });
}

export interface TakenWorker {
  worker: Worker | null;
  /** The text the worker was given before the preview took it, if any, and its answers so far
   * (every later answer goes to the preview's own handler). */
  given: string | null;
  answers: SentReply[];
  /** It is rendering a text now. */
  rendering: boolean;
}

const givenNothing = (worker: Worker | null): TakenWorker => ({ worker, given: null, answers: [], rendering: false });

/** The worker started early if it is there and has not failed, else a new one (or none). */
export function takePreviewWorker(): TakenWorker {
  const taken: TakenWorker = { worker: early, given, answers, rendering };
  early = null;
  given = null;
  answers = [];
  rendering = false;
  if (!taken.worker) return givenNothing(createPreviewWorker());
  if (failed) {
    taken.worker.terminate();
    failed = false;
    return givenNothing(null);
  }
  taken.worker.onmessage = null;
  return taken;
}

if (typeof window !== 'undefined') startPreviewWorker();
