// Chat messages are rendered in a worker of their own, one after another, each within the time
// budget the preview gives its renderer: a message the worker is still on when the budget has
// passed is shown as written, with the preview's notice, and a new worker renders the rest.
// Where there is no worker (tests), messages are rendered on this thread.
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
  done: (view: MessageView) => void;
}

const lineCount = (text: string) => (text.match(/\r\n|\r|\n/g)?.length ?? 0) + 1;
const asWritten = (text: string): MessageView => ({ asWritten: true, limits: [{ kind: 'time', line: 1, to: lineCount(text) }] });

let worker: Worker | null = null;
let noWorker = typeof Worker === 'undefined';
let timer: ReturnType<typeof setTimeout> | undefined;
let nextId = 0;
const pending = new Map<number, Pending>();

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
}

function finish(id: number, view: MessageView): void {
  const request = pending.get(id);
  if (!request) return;
  pending.delete(id);
  request.done(view);
}

function answered(reply: MessageReply): void {
  if ('started' in reply) {
    clearTimeout(timer);
    timer = setTimeout(() => overBudget(reply.id), RENDER_BUDGET_MS);
    return;
  }
  clearTimeout(timer);
  timer = undefined;
  const text = pending.get(reply.id)?.text ?? '';
  finish(reply.id, 'failed' in reply ? asWritten(text) : reply);
}

// The worker is ended on the message it is stuck on; a new one takes the messages after it.
function overBudget(id: number): void {
  const text = pending.get(id)?.text ?? '';
  log.warn(`Rendering a message took too long; showing its ${text.length} characters as written`);
  stopWorker();
  finish(id, asWritten(text));
  if (pending.size === 0) return;
  worker = startWorker();
  for (const { id: waiting, text: next } of pending.values()) {
    if (worker) worker.postMessage({ id: waiting, text: next } satisfies MessageRequest);
    else finish(waiting, messageTree(next));
  }
}

function renderMessage(text: string): Promise<MessageView> {
  return new Promise((done) => {
    worker ??= startWorker();
    if (!worker) {
      done(messageTree(text));
      return;
    }
    const id = nextId++;
    pending.set(id, { id, text, done });
    worker.postMessage({ id, text } satisfies MessageRequest);
  });
}

// Messages come back when the panel is shown again: each is rendered once.
const rendered = new Map<string, Promise<MessageView>>();
const KEPT = 500;

function viewOf(text: string): Promise<MessageView> {
  let view = rendered.get(text);
  if (!view) {
    view = renderMessage(text);
    rendered.set(text, view);
    if (rendered.size > KEPT) rendered.delete(rendered.keys().next().value!);
  }
  return view;
}

/** The message rendered, once it is (null until then). */
export function useMessageView(text: string): MessageView | null {
  const [view, setView] = useState<{ text: string; view: MessageView } | null>(null);
  useEffect(() => {
    let current = true;
    void viewOf(text).then((result) => current && setView({ text, view: result }));
    return () => {
      current = false;
    };
  }, [text]);
  return view?.text === text ? view.view : null;
}
