// Benchmark page (not part of the app build): times single keystrokes in the editor pane on
// large documents. Driven by bench/editor-keystroke.mjs through `window.runKeystrokeBench`.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import type { EditorView } from '@codemirror/view';
import type { EditorPaneHandle } from '../EditorPane';
import { EditorHarness } from './EditorHarness';
import '../../root/App.css';

type Kind = 'char' | 'enter' | 'pipe';
export interface KeystrokeFigures {
  kind: Kind;
  /** the app's main-thread work: key handler, the surface's update, the text reaching the state (ms) */
  app: number[];
  /** the surface's own insertion of a typed character, included in `app` (ms) */
  browser: number[];
}

// Instrumentation of this page only: time spent in the key-down event (from a capturing listener
// on the window to a bubbling one, so the pane's own handler runs in between) and in timer
// callbacks queued during a keystroke.
const spans = { keydown: 0, input: 0, timer: 0 };
{
  let start = 0;
  window.addEventListener('keydown', () => (start = performance.now()), true);
  window.addEventListener('keydown', () => (spans.keydown += performance.now() - start));
}
let inKeystroke = false;
const setTimeoutOrig = window.setTimeout;
window.setTimeout = ((handler: () => void, ms?: number) =>
  setTimeoutOrig(
    inKeystroke
      ? () => {
          const start = performance.now();
          try {
            handler();
          } finally {
            spans.timer += performance.now() - start;
          }
        }
      : handler,
    ms,
  )) as typeof window.setTimeout;

const LIST_MARK = '- list item to continue';
const TABLE_MARK = '| open | row';

// A document of about `size` UTF-16 units: paragraphs, lists, quotes and tables, with one list
// line and one unclosed table row in the middle for the Enter and pipe keystrokes.
function makeDocument(size: number): string {
  const chunk = [
    '## Section heading',
    '',
    'Some paragraph text with **bold**, *italic* and `code`, long enough to wrap in the pane once or twice.',
    '',
    '- first item',
    '- second item',
    '',
    '> a quoted line',
    '',
    '| Name | Age |',
    '|------|:---:|',
    '| Alice | 30 |',
    '',
  ].join('\n');
  const half = chunk.repeat(Math.max(1, Math.floor(size / 2 / chunk.length)));
  return `${half}\n${LIST_MARK}\n\n| Name | Age |\n${TABLE_MARK}\n\n${half}`;
}

let root: Root | null = null;
const container = document.getElementById('root')!;

const handle: { current: EditorPaneHandle | null } = { current: null };

function mount(text: string): EditorView {
  root?.unmount();
  root = createRoot(container);
  flushSync(() => root!.render(<EditorHarness initialText={text} handleRef={handle} />));
  return handle.current!.view()!;
}

const nextTask = () => new Promise((resolve) => setTimeoutOrig(resolve, 0));
const settle = () => new Promise((resolve) => requestAnimationFrame(() => setTimeoutOrig(resolve, 10)));

// One keystroke: the key-down that the pane handles itself (Enter, "|"), or for a typed character
// the surface's own insertion as its input handling makes it. Returns the app's and the surface's
// share (for a key the pane handles, its whole cost is the app's).
async function keystroke(view: EditorView, kind: Kind) {
  const key = kind === 'char' ? 'x' : kind === 'enter' ? 'Enter' : '|';
  Object.assign(spans, { keydown: 0, input: 0, timer: 0 });
  inKeystroke = true;
  view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  let browser = 0;
  if (kind === 'char') {
    const start = performance.now();
    const { from, to } = view.state.selection.main;
    view.dispatch({ changes: { from, to, insert: 'x' }, selection: { anchor: from + 1 }, userEvent: 'input.type' });
    browser = performance.now() - start;
  }
  inKeystroke = false;
  await nextTask();
  await nextTask();
  return { app: spans.keydown + spans.timer + browser, browser };
}

async function run(size: number, count: number): Promise<{ size: number; length: number; results: KeystrokeFigures[] }> {
  const text = makeDocument(size);
  const results: KeystrokeFigures[] = [];
  for (const kind of ['char', 'enter', 'pipe'] as const) {
    const view = mount(text);
    await settle();
    const mark = kind === 'pipe' ? TABLE_MARK : LIST_MARK;
    const at = text.indexOf(mark) + mark.length;
    view.focus();
    view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
    const figures: KeystrokeFigures = { kind, app: [], browser: [] };
    for (let i = 0; i < count + 3; i++) {
      const { app, browser } = await keystroke(view, kind);
      if (i >= 3) {
        figures.app.push(app);
        figures.browser.push(browser);
      }
      await settle();
    }
    results.push(figures);
  }
  return { size, length: text.length, results };
}

declare global {
  interface Window {
    runKeystrokeBench: typeof run;
  }
}
window.runKeystrokeBench = run;
