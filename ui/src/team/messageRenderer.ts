// Chat messages are rendered in a worker of their own, one at a time, each within the time budget
// the preview gives its renderer: a message the worker is still on when the budget has passed is
// shown as written, with the preview's notice, and a new worker renders the rest. Short messages
// go first; a message that has waited the budget behind others is shown as written meanwhile, and
// rendered when the worker has no message that is still waiting to be shown. Where there is no
// worker (tests), messages are rendered on this thread.
import { useEffect, useState } from 'react';
import { RENDER_BUDGET_MS, type LimitHit } from '../markdown/bounds';
import { createLogger } from '../platform';
import { messageTree, type MessageTree } from './messageMarkdown';

const log = createLogger('KevoTeam', { always: true });

export interface MessageRequest {
  id: number;
  text: string;
}

export type MessageReply = { id: number } & ({ started: true } | MessageTree | { failed: string });

/** A message rendered, or left as written (`asWritten`, with the notice of why). */
export type MessageView = MessageTree | { asWritten: true; limits: LimitHit[] };

interface Pending extends MessageRequest {
  /** Shows the message: as written while it waits too long, then as it ends up. */
  show: (view: MessageView) => void;
  /** Already shown as written, waiting for the worker to be free. */
  shown: boolean;
  waited: ReturnType<typeof setTimeout>;
}

const lineCount = (text: string) => (text.match(/\r\n|\r|\n/g)?.length ?? 0) + 1;
const asWritten = (text: string): MessageView => ({ asWritten: true, limits: [{ kind: 'time', line: 1, to: lineCount(text) }] });

let worker: Worker | null = null;
let noWorker = typeof Worker === 'undefined';
let timer: ReturnType<typeof setTimeout> | undefined;
let nextId = 0;
/** Messages not rendered yet, in the order they came; `working`: the one the worker is on. */
const pending = new Map<number, Pending>();
let working: number | null = null;

function startWorker(): Worker | null {
  if (noWorker) return null;
  try {
    const started = new Worker(new URL('./messageWorker.ts', import.meta.url), { type: 'module' });
    started.onmessage = (event: MessageEvent<MessageReply>) => answered(event.data);
    started.onerror = (event) => {
      log.error('The messages worker failed, rendering them here:', event.message);
      stopWorker();
      noWorker = true;
      for (const request of [...pending.values()]) finish(request.id, messageTree(request.text));
    };
    return started;
  } catch (error) {
    log.warn('Rendering messages on the main thread:', error);
    noWorker = true;
    return null;
  }
}

function stopWorker(): void {
  clearTimeout(timer);
  timer = undefined;
  worker?.terminate();
  worker = null;
  working = null;
}

function finish(id: number, view: MessageView): void {
  const request = pending.get(id);
  if (!request) return;
  pending.delete(id);
  clearTimeout(request.waited);
  request.show(view);
}

/**
 * Gives the worker its next message when it is free: of those still waiting to be shown, the
 * shortest (a short message is soon rendered, a long one may take the whole budget); then those
 * shown as written meanwhile, in the order they came.
 */
function next(): void {
  if (working !== null || pending.size === 0) return;
  worker ??= startWorker();
  if (!worker) {
    for (const { id, text } of [...pending.values()]) finish(id, messageTree(text));
    return;
  }
  const waiting = [...pending.values()];
  const unseen = waiting.filter((request) => !request.shown);
  const { id, text } = unseen.length > 0 ? unseen.reduce((a, b) => (b.text.length < a.text.length ? b : a)) : waiting[0];
  working = id;
  worker.postMessage({ id, text } satisfies MessageRequest);
}

function answered(reply: MessageReply): void {
  if ('started' in reply) {
    clearTimeout(timer);
    timer = setTimeout(() => overBudget(reply.id), RENDER_BUDGET_MS);
    return;
  }
  clearTimeout(timer);
  timer = undefined;
  working = null;
  const text = pending.get(reply.id)?.text ?? '';
  finish(reply.id, 'failed' in reply ? asWritten(text) : reply);
  next();
}

// The worker is ended on the message it is stuck on; a new one takes the messages after it.
function overBudget(id: number): void {
  const text = pending.get(id)?.text ?? '';
  log.warn(`Rendering a message took too long; showing its ${text.length} characters as written`);
  stopWorker();
  finish(id, asWritten(text));
  next();
}

// A message kept waiting the budget by those before it is shown as written until its turn.
function waitedTooLong(id: number): void {
  const request = pending.get(id);
  if (!request) return;
  request.shown = true;
  request.show(asWritten(request.text));
}

function renderMessage(text: string, show: (view: MessageView) => void): void {
  if (noWorker) {
    show(messageTree(text));
    return;
  }
  const id = nextId++;
  pending.set(id, { id, text, show, shown: false, waited: setTimeout(() => waitedTooLong(id), RENDER_BUDGET_MS) });
  next();
}

// Messages come back when the panel is shown again: each is rendered once.
interface Rendered {
  view: MessageView | null;
  watchers: Set<(view: MessageView) => void>;
}
const rendered = new Map<string, Rendered>();
const KEPT = 500;

function viewOf(text: string): Rendered {
  let entry = rendered.get(text);
  if (!entry) {
    const made: Rendered = { view: null, watchers: new Set() };
    entry = made;
    rendered.set(text, made);
    if (rendered.size > KEPT) rendered.delete(rendered.keys().next().value!);
    renderMessage(text, (view) => {
      made.view = view;
      for (const watcher of made.watchers) watcher(view);
    });
  }
  return entry;
}

/** The message rendered, or as written while it waits; null until either. */
export function useMessageView(text: string): MessageView | null {
  const [view, setView] = useState<{ text: string; view: MessageView } | null>(null);
  useEffect(() => {
    const entry = viewOf(text);
    const show = (shown: MessageView) => setView({ text, view: shown });
    if (entry.view) show(entry.view);
    entry.watchers.add(show);
    return () => {
      entry.watchers.delete(show);
    };
  }, [text]);
  return view?.text === text ? view.view : null;
}
