import type { Element } from 'hast';
import { Fragment, createElement, memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createLogger } from '../platform/logger';
import { hastToReact } from './render';
import type { RenderReply, RenderRequest } from './renderProtocol';

// The messages carry their own "[Preview]" mark, as the console has always shown them.
const log = createLogger('', { always: true });

type RenderSession = (request: RenderRequest) => RenderReply;

interface Channel {
  worker: Worker | null;
  /** Renders on this thread when there is no worker; loaded only then. */
  local: RenderSession | null;
  /** A text is being rendered by the worker, or the renderer for this thread is loading. */
  busy: boolean;
  waiting: string | null;
  latest: string | null;
}

interface Shown {
  ids: number[];
  footer: Element | null;
}

// The Markdown pipeline is large: this thread loads it only when it has to render by itself.
function loadRenderSession(): Promise<RenderSession> {
  return import('./renderProtocol').then((module) => module.createRenderSession());
}

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  try {
    return new Worker(new URL('./previewWorker.ts', import.meta.url), { type: 'module' });
  } catch (error) {
    log.warn('[Preview] Rendering on the main thread:', error);
    return null;
  }
}

/**
 * The rendered document for `text`. Parsing and transforms run in a worker, one text at a time
 * (the newest text waiting is taken next); only blocks that changed become new React elements.
 * Without workers (tests) the same renderer is loaded and runs on this thread.
 */
export function useRenderedDocument(text: string, enabled: boolean, onRendered: () => void): ReactNode {
  const nodes = useRef(new Map<number, ReactNode>());
  const [shown, setShown] = useState<Shown>({ ids: [], footer: null });
  const channel = useRef<Channel | null>(null);
  const onRenderedRef = useRef(onRendered);
  onRenderedRef.current = onRendered;

  const apply = (reply: RenderReply) => {
    for (const [id, tree] of reply.trees) nodes.current.set(id, hastToReact(tree));
    const keep = new Set(reply.ids);
    for (const id of nodes.current.keys()) if (!keep.has(id)) nodes.current.delete(id);
    setShown((before) => ({ ids: reply.ids, footer: reply.footer === undefined ? before.footer : reply.footer }));
  };

  const send = (state: Channel, text: string) => {
    state.latest = text;
    if (state.local) {
      apply(state.local({ text }));
    } else if (state.busy) {
      state.waiting = text;
    } else {
      state.worker!.postMessage({ text });
      state.busy = true;
    }
  };

  // Texts sent while the renderer loads wait; the newest is rendered once it is there.
  const renderHere = (state: Channel) => {
    state.busy = true;
    loadRenderSession().then(
      (session) => {
        if (channel.current !== state) return;
        state.local = session;
        state.busy = false;
        const text = state.waiting ?? state.latest;
        state.waiting = null;
        if (text !== null) send(state, text);
      },
      (error: unknown) => log.error('[Preview] Could not load the renderer:', error),
    );
  };

  useEffect(() => {
    const worker = startWorker();
    const state: Channel = { worker, local: null, busy: false, waiting: null, latest: null };
    channel.current = state;
    if (!worker) {
      renderHere(state);
    } else {
      worker.onmessage = (event: MessageEvent<RenderReply>) => {
        apply(event.data);
        state.busy = false;
        if (state.waiting !== null) {
          const text = state.waiting;
          state.waiting = null;
          send(state, text);
        }
      };
      // A worker that cannot run leaves the rendering to this thread; nothing is lost.
      worker.onerror = (event) => {
        log.error('[Preview] Rendering worker failed, rendering on the main thread:', event.message);
        worker.terminate();
        state.worker = null;
        nodes.current.clear();
        renderHere(state);
      };
    }
    return () => {
      worker?.terminate();
      channel.current = null;
      nodes.current.clear();
    };
  }, []);

  useEffect(() => {
    if (enabled && channel.current) send(channel.current, text);
  }, [text, enabled]);

  useEffect(() => {
    if (enabled) onRenderedRef.current();
  }, [shown, enabled]);

  const footer = useMemo(() => (shown.footer ? hastToReact({ type: 'root', children: [shown.footer] }) : null), [shown.footer]);

  // Built once per rendered result, so that renders for other reasons skip the whole document.
  // Blocks go in runs of CHUNK: a change inside one block renders its run again, not the list
  // of every block of the document.
  return useMemo(() => {
    const children: ReactNode[] = [];
    for (let start = 0; start < shown.ids.length; start += CHUNK) {
      const ids = shown.ids.slice(start, start + CHUNK);
      children.push(createElement(BlockRun, { key: start, ids, nodes: nodes.current, leading: start > 0 }));
    }
    if (footer) {
      children.push('\n', createElement(Fragment, { key: 'footer' }, footer));
    }
    return createElement(DocumentBody, { children });
  }, [shown, footer]);
}

const CHUNK = 64;

interface BlockRunProps {
  ids: number[];
  nodes: Map<number, ReactNode>;
  /** A line feed comes before the run (blocks stand one line feed apart). */
  leading: boolean;
}

const sameIds = (a: number[], b: number[]) => a.length === b.length && a.every((id, i) => id === b[i]);

const BlockRun = memo(
  function BlockRun({ ids, nodes, leading }: BlockRunProps) {
    const children: ReactNode[] = [];
    ids.forEach((id, i) => {
      if (i > 0 || leading) children.push('\n');
      children.push(createElement(Fragment, { key: id }, nodes.get(id)));
    });
    return createElement(Fragment, null, children);
  },
  (before, after) => before.leading === after.leading && sameIds(before.ids, after.ids),
);

const DocumentBody = memo(function DocumentBody({ children }: { children: ReactNode[] }) {
  return createElement(Fragment, null, children);
});
