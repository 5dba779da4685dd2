import type { Element, Root } from 'hast';
import {
  Fragment,
  createElement,
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';
import { flushSync } from 'react-dom';
import { RENDER_BUDGET_MS, type LimitHit } from '../markdown/bounds';
import { LimitNotice, WorkingNotice } from '../markdown/LimitNotice';
import { createLogger } from '../platform/logger';
import { createLazyRuns, END_ATTRIBUTE, estimateHeight, holdsAnchor, PENDING_CLASS, RUN_ATTRIBUTE, type BlockSize, type LazyRuns } from './lazyRuns';
import { createMeasurer, stack, type BlockBox, type Measurer } from './measure';
import { createPreviewWorker, takePreviewWorker } from './earlyWorker';
import { hastToReact } from './render';
import type { RenderRequest, SentReply, WorkerMessage } from './renderProtocol';

// The messages carry their own "[Preview]" mark, as the console has always shown them.
const log = createLogger('', { always: true });

type RenderSession = (request: RenderRequest) => SentReply;

interface Channel {
  worker: Worker | null;
  /** Renders on this thread when there is no worker; loaded only then. */
  local: RenderSession | null;
  /** A text is being rendered by the worker, or the renderer for this thread is loading. */
  busy: boolean;
  waiting: string | null;
  latest: string | null;
  /** The start's document, which the worker was given before this preview took it. */
  adopted: string | null;
  /** Ends the worker when it renders one text for longer than the budget. */
  timer: ReturnType<typeof setTimeout> | undefined;
  /** Parts of the text left out because the worker could not render them in time. */
  skip: string[];
  /** How long each was worked on, in seconds (none for a part the renderer failed on). */
  skipSeconds: number[];
  /** When the worker started on what it renders now; and on the text it stuck on. */
  since: number;
  stuckSince: number | null;
  /** Shows that the preview is working, once a rendering takes long. */
  slow: ReturnType<typeof setTimeout> | undefined;
  /** The worker tells the part it works on (it was started again to find a part it stuck in). */
  watching: boolean;
  working: string | null;
}

interface Shown {
  ids: number[];
  footer: Element | null;
  limits: LimitHit[];
}

/**
 * The blocks of the document shown, by id: each as its tree's JSON text, as the renderer sent it
 * (a small fraction of the memory of the tree's objects), and once its run is rendered also as
 * React elements; and the room each takes in the preview once measured.
 */
class Blocks {
  readonly trees = new Map<number, string>();
  readonly nodes = new Map<number, ReactNode>();
  readonly sizes = new Map<number, BlockSize>();
  readonly boxes = new Map<number, BlockBox>();
  /** Measured against estimated heights, over the blocks measured: how estimates run. */
  private measuredPx = 0;
  private estimatedPx = 0;

  add(id: number, tree: string, size: BlockSize, now: boolean): void {
    this.nodes.delete(id);
    this.boxes.delete(id);
    this.sizes.set(id, size);
    this.trees.set(id, tree);
    if (now) this.nodes.set(id, hastToReact(JSON.parse(tree) as Root));
  }

  estimate(id: number, width: number): number {
    return estimateHeight([this.sizes.get(id)], width);
  }

  measured(id: number, box: BlockBox, width: number): void {
    if (!this.sizes.has(id)) return;
    this.boxes.set(id, box);
    this.measuredPx += box.height + Math.max(box.top, box.bottom);
    this.estimatedPx += this.estimate(id, width);
  }

  forgetBoxes(): void {
    this.boxes.clear();
    this.measuredPx = 0;
    this.estimatedPx = 0;
  }

  /** The room blocks take: measured boxes, and estimates scaled as the measured ones ran. */
  box(ids: number[], width: number): BlockBox {
    const scale = this.estimatedPx > 200 ? Math.min(4, Math.max(0.25, this.measuredPx / this.estimatedPx)) : 1;
    return stack(ids.map((id) => this.boxes.get(id) ?? { top: 0, height: this.estimate(id, width) * scale, bottom: 0 }));
  }

  tree(id: number): Root | undefined {
    const text = this.trees.get(id);
    return text === undefined ? undefined : (JSON.parse(text) as Root);
  }

  node(id: number): ReactNode {
    if (this.nodes.has(id)) return this.nodes.get(id);
    const tree = this.tree(id);
    if (!tree) return null;
    const node = hastToReact(tree);
    this.nodes.set(id, node);
    return node;
  }

  /** Blocks no longer in the page keep their text only: a whole document's elements, once an
   * export or a scroll through it made them, would otherwise stay for as long as the preview. */
  forgetNodes(ids: number[]): void {
    for (const id of ids) this.nodes.delete(id);
  }

  keepOnly(ids: Set<number>): void {
    for (const id of this.sizes.keys()) {
      if (ids.has(id)) continue;
      this.trees.delete(id);
      this.nodes.delete(id);
      this.sizes.delete(id);
      this.boxes.delete(id);
    }
  }

  clear(): void {
    this.trees.clear();
    this.nodes.clear();
    this.sizes.clear();
    this.forgetBoxes();
  }
}

// The Markdown pipeline is large: this thread loads it only when it has to render by itself.
function loadRenderSession(): Promise<RenderSession> {
  return import('./renderProtocol').then((module) => {
    const render = module.createRenderSession();
    return (request) => module.sendReply(render(request));
  });
}

/**
 * The rendered document for `text`. Parsing and transforms run in a worker, one text at a time
 * (the newest text waiting is taken next); only blocks that changed become new React elements,
 * and only once they come near the visible part of `previewRef`.
 * Without workers (tests) the same renderer is loaded and runs on this thread.
 */
export function useRenderedDocument(
  text: string,
  enabled: boolean,
  onRendered: () => void,
  previewRef: RefObject<HTMLElement | null>,
): ReactNode {
  const blocks = useRef<Blocks>(null as unknown as Blocks);
  blocks.current ??= new Blocks();
  const [shown, setShown] = useState<Shown>({ ids: [], footer: null, limits: [] });
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const [working, setWorking] = useState(false);
  const [lazyVersion, lazyUpdate] = useReducer((n: number) => n + 1, 0);
  const lazy = useRef<LazyRuns | null>(null);
  lazy.current ??= createLazyRuns({
    preview: () => previewRef.current,
    update: lazyUpdate,
    updateNow: () => flushSync(lazyUpdate),
    holds: (run, id) =>
      runIds(shownRef.current.ids, run).some((block) => {
        const tree = blocks.current.tree(block);
        return tree !== undefined && holdsAnchor(tree, id);
      }),
    ids: (run) => runIds(shownRef.current.ids, run),
    taken: (ids) => blocks.current.forgetNodes(ids),
    box: (run) => blocks.current.box(runIds(shownRef.current.ids, run), previewWidth(previewRef.current)),
  });
  // Blocks are measured out of sight while the page is idle, so that waiting runs take their room.
  const measurer = useRef<Measurer | null>(null);
  // Blocks of waiting runs were measured since their placeholders were last laid out.
  const waitingMeasured = useRef(false);
  measurer.current ??= createMeasurer({
    preview: () => previewRef.current,
    *pending() {
      const { ids } = shownRef.current;
      for (let index = 0; index < ids.length; index++) if (!blocks.current.boxes.has(ids[index])) yield [index, ids[index]];
    },
    tree: (id) => blocks.current.tree(id),
    measured(results) {
      const width = previewWidth(previewRef.current);
      for (const { id, box } of results) blocks.current.measured(id, box, width);
      if (results.some(({ index }) => !lazy.current!.isMounted(Math.floor(index / CHUNK)))) waitingMeasured.current = true;
    },
    relayout() {
      if (!waitingMeasured.current) return;
      waitingMeasured.current = false;
      lazy.current!.resized();
    },
    reset() {
      blocks.current.forgetBoxes();
      lazy.current!.resized();
    },
  });
  const channel = useRef<Channel | null>(null);
  const onRenderedRef = useRef(onRendered);
  onRenderedRef.current = onRendered;

  const apply = (reply: SentReply) => {
    // Blocks of runs rendered already become elements at once; the others wait as text.
    const runs = lazy.current!;
    const fresh = new Map(reply.blocks.map(([id, tree, size]) => [id, { tree, size }]));
    if (fresh.size > 0) {
      reply.ids.forEach((id, i) => {
        const block = fresh.get(id);
        if (block) blocks.current.add(id, block.tree, block.size, runs.isMounted(Math.floor(i / CHUNK)));
      });
    }
    blocks.current.keepOnly(new Set(reply.ids));
    setShown((before) => ({
      ids: reply.ids,
      footer: reply.footer === undefined ? before.footer : reply.footer,
      limits: sameLimits(before.limits, reply.limits) ? before.limits : reply.limits,
    }));
  };

  const send = (state: Channel, text: string) => {
    // An empty text before anything else (or before the window has opened the start's document)
    // would be answered with what is shown already, and the document that follows it at once
    // would wait for that answer.
    if (text === '' && (state.latest === null || state.adopted !== null)) return;
    if (state.adopted !== null) {
      // Once the window has opened the start's document, it is rendered already.
      const same = text === state.adopted;
      state.adopted = null;
      if (same) return;
    }
    state.latest = text;
    if (state.local) {
      apply(state.local({ text }));
    } else if (state.busy) {
      state.waiting = text;
    } else {
      post(state, text);
    }
  };

  const post = (state: Channel, text: string) => {
    const request: RenderRequest = { text, skip: state.skip, skipSeconds: state.skipSeconds, watch: state.watching };
    state.worker!.postMessage(request);
    state.busy = true;
  };

  // From the worker's start on a text to its answer, at most the budget (loading its code and
  // the parts of the pipeline a text needs do not count).
  const watchdog = (state: Channel, rendering: boolean) => {
    clearTimeout(state.timer);
    state.timer = rendering ? setTimeout(() => overBudget(state, 'took too long'), RENDER_BUDGET_MS) : undefined;
    if (rendering) {
      state.since = Date.now();
      state.slow ??= setTimeout(() => setWorking(true), SLOW_MS);
    } else {
      clearTimeout(state.slow);
      state.slow = undefined;
      setWorking(false);
    }
  };

  // A worker that stuck (or failed) on a text is ended. A new one renders the text again and
  // tells where it works; when that one sticks too, the part it was on is left out, and a third
  // renders the rest.
  const overBudget = (state: Channel, why: string) => {
    if (channel.current !== state || !state.worker) return;
    const worker = state.worker;
    worker.onmessage = null;
    worker.onerror = null;
    worker.terminate();
    if (state.watching) {
      const part = state.working ?? state.latest ?? '';
      log.warn(`[Preview] Rendering ${why}; leaving out ${part.length} characters`);
      state.skip = [...state.skip, part];
      // From the start on the text that stuck: the time a user waited for the part (at least the
      // budget, which a part the renderer failed on at once did not get to use).
      const waited = Math.floor((Date.now() - (state.stuckSince ?? state.since)) / 1000);
      state.skipSeconds = [...state.skipSeconds, Math.max(RENDER_BUDGET_MS / 1000, waited)];
      state.stuckSince = null;
      state.watching = false;
    } else {
      log.warn(`[Preview] Rendering ${why}; starting the worker again to find the part`);
      state.stuckSince = state.since;
      state.watching = true;
    }
    state.working = null;
    watchdog(state, false);
    // The preview goes on working on the text.
    setWorking(true);
    state.adopted = null;
    state.waiting = null;
    const next = createPreviewWorker();
    state.worker = next;
    // Without a worker the text waits: rendering it on this thread would stick there.
    if (!next) return;
    listen(state, next);
    if (state.latest !== null) post(state, state.latest);
  };

  const listen = (state: Channel, worker: Worker) => {
    worker.onmessage = (event: MessageEvent<WorkerMessage>) => {
      const message = event.data;
      if ('working' in message) {
        state.working = message.working;
        return;
      }
      if ('rendering' in message) {
        watchdog(state, true);
        return;
      }
      if ('failed' in message) {
        overBudget(state, `failed (${message.failed})`);
        return;
      }
      apply(message);
      watchdog(state, false);
      // The text rendered; later ones need not tell where they work.
      state.watching = false;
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
      state.adopted = null;
      watchdog(state, false);
      blocks.current.clear();
      renderHere(state);
    };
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

  // Before the first paint: what the worker answered already is in it, and later answers are
  // shown as they come, not after the page's first paint and its effects.
  useLayoutEffect(() => {
    const { worker, given, answers, rendering } = takePreviewWorker();
    const state: Channel = {
      worker,
      local: null,
      busy: given !== null && answers.length === 0,
      waiting: null,
      latest: given,
      adopted: given,
      timer: undefined,
      skip: [],
      skipSeconds: [],
      since: Date.now(),
      stuckSince: null,
      slow: undefined,
      watching: false,
      working: null,
    };
    channel.current = state;
    if (!worker) {
      renderHere(state);
    } else {
      // What the worker answered before this preview took it is shown as if asked for here.
      for (const answer of answers) apply(answer);
      listen(state, worker);
      watchdog(state, rendering);
    }
    return () => {
      clearTimeout(state.timer);
      clearTimeout(state.slow);
      state.worker?.terminate();
      channel.current = null;
      blocks.current.clear();
    };
  }, []);

  useEffect(
    () => () => {
      lazy.current?.dispose();
      measurer.current?.dispose();
    },
    [],
  );

  useEffect(() => {
    if (enabled && channel.current) send(channel.current, text);
  }, [text, enabled]);

  useEffect(() => {
    if (enabled) onRenderedRef.current();
    if (enabled) measurer.current!.schedule();
  }, [shown, enabled]);

  const footer = useMemo(() => (shown.footer ? hastToReact({ type: 'root', children: [shown.footer] }) : null), [shown.footer]);

  // Built once per rendered result, so that renders for other reasons skip the whole document.
  // Blocks go in runs of CHUNK: a change inside one block renders its run again, not the list
  // of every block of the document. A run far from the view stands as one placeholder.
  const rendered = useMemo(() => {
    const runs = lazy.current!;
    const count = Math.ceil(shown.ids.length / CHUNK);
    runs.setRunCount(count);
    const children: ReactNode[] = [];
    if (working) children.push(createElement(WorkingNotice, { key: 'working', className: 'preview-working' }));
    if (shown.limits.length > 0) children.push(createElement(LimitNotice, { key: 'limits', limits: shown.limits, className: 'preview-limits' }));
    for (let run = 0; run < count; run++) {
      const start = run * CHUNK;
      const mounted = runs.isMounted(run);
      children.push(
        createElement('div', {
          key: `h${start}`,
          ref: runs.headRef(run),
          [RUN_ATTRIBUTE]: run,
          className: mounted ? 'preview-run' : `preview-run ${PENDING_CLASS}`,
          'aria-hidden': true,
          style: mounted ? undefined : placeholderStyle(runs.box(run)),
        }),
      );
      if (!mounted) continue;
      const ids = shown.ids.slice(start, start + CHUNK);
      children.push(createElement(BlockRun, { key: start, ids, blocks: blocks.current, leading: start > 0 }));
    }
    if (count > 0) {
      children.push(createElement('div', { key: 'end', ref: runs.endRef, [END_ATTRIBUTE]: '', className: 'preview-run', 'aria-hidden': true }));
    }
    if (footer) {
      children.push('\n', createElement(Fragment, { key: 'footer' }, footer));
    }
    return createElement(DocumentBody, { children });
    // lazyVersion: the set of rendered runs changed.
  }, [shown, footer, lazyVersion, working]);

  useLayoutEffect(() => lazy.current!.committed(), [rendered]);

  return rendered;
}

const CHUNK = 64;

/** A rendering that takes longer than this shows that the preview is working. */
const SLOW_MS = 1000;

const sameLimits = (a: LimitHit[], b: LimitHit[]) =>
  a.length === b.length &&
  a.every((limit, i) => limit.kind === b[i].kind && limit.line === b[i].line && limit.to === b[i].to && limit.seconds === b[i].seconds);

const placeholderStyle = (box: BlockBox) => ({ height: `${box.height}px`, marginTop: `${box.top}px`, marginBottom: `${box.bottom}px` });

const runIds = (ids: number[], run: number) => ids.slice(run * CHUNK, (run + 1) * CHUNK);

/** Width of the preview's text, for estimates of the height of blocks not laid out yet. */
function previewWidth(preview: HTMLElement | null): number {
  const width = preview?.clientWidth ?? 0;
  return width > 100 ? width - 20 : 600;
}

interface BlockRunProps {
  ids: number[];
  blocks: Blocks;
  /** A line feed comes before the run (blocks stand one line feed apart). */
  leading: boolean;
}

const sameIds = (a: number[], b: number[]) => a.length === b.length && a.every((id, i) => id === b[i]);

const BlockRun = memo(
  function BlockRun({ ids, blocks, leading }: BlockRunProps) {
    const children: ReactNode[] = [];
    ids.forEach((id, i) => {
      if (i > 0 || leading) children.push('\n');
      children.push(createElement(Fragment, { key: id }, blocks.node(id)));
    });
    return createElement(Fragment, null, children);
  },
  (before, after) => before.leading === after.leading && sameIds(before.ids, after.ids),
);

const DocumentBody = memo(function DocumentBody({ children }: { children: ReactNode[] }) {
  return createElement(Fragment, null, children);
});
