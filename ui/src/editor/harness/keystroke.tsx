// Benchmark page (not part of the app build): times single keystrokes in the editor pane on
// large documents. Driven by bench/editor-keystroke.mjs through `window.runKeystrokeBench`.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { EditorHarness } from './EditorHarness';
import '../../app/App.css';

type Kind = 'char' | 'enter' | 'pipe';
export interface KeystrokeFigures {
  kind: Kind;
  /** the app's main-thread work: key handler, React render, commit and effects, caret timer (ms) */
  app: number[];
  /** the browser's own editing of the text area for the same keystroke (ms) */
  browser: number[];
}

// Instrumentation of this page only. Time spent in the key-down and input events (from a
// capturing listener on the window to a bubbling one, so React's root listener runs in between),
// in the browser's editing command and in timer callbacks queued during a keystroke.
const spans = { keydown: 0, input: 0, exec: 0, timer: 0 };
for (const type of ['keydown', 'input'] as const) {
  let start = 0;
  window.addEventListener(type, () => (start = performance.now()), true);
  window.addEventListener(type, () => (spans[type] += performance.now() - start));
}
const execCommand = Document.prototype.execCommand;
Document.prototype.execCommand = function (this: Document, ...args: Parameters<Document['execCommand']>) {
  const start = performance.now();
  try {
    return execCommand.apply(this, args);
  } finally {
    spans.exec += performance.now() - start;
  }
};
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

function mount(text: string): HTMLTextAreaElement {
  root?.unmount();
  root = createRoot(container);
  flushSync(() => root!.render(<EditorHarness initialText={text} />));
  return document.getElementById('editor-textarea') as HTMLTextAreaElement;
}

const nextTask = () => new Promise((resolve) => setTimeoutOrig(resolve, 0));
const settle = () => new Promise((resolve) => requestAnimationFrame(() => setTimeoutOrig(resolve, 10)));

// One keystroke as the browser delivers it: key-down, then (for a typed character) the browser's
// own insertion with its input event. Returns the app's and the browser's share.
async function keystroke(textarea: HTMLTextAreaElement, kind: Kind) {
  const key = kind === 'char' ? 'x' : kind === 'enter' ? 'Enter' : '|';
  Object.assign(spans, { keydown: 0, input: 0, exec: 0, timer: 0 });
  inKeystroke = true;
  textarea.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  if (kind === 'char') document.execCommand('insertText', false, 'x');
  inKeystroke = false;
  await nextTask(); // after the pane's own 0 ms caret timer
  await nextTask();
  if (kind === 'char') {
    return { app: spans.keydown + spans.input + spans.timer, browser: spans.exec - spans.input };
  }
  return { app: spans.keydown - spans.exec + spans.timer, browser: spans.exec };
}

async function run(size: number, count: number): Promise<{ size: number; length: number; results: KeystrokeFigures[] }> {
  const text = makeDocument(size);
  const results: KeystrokeFigures[] = [];
  for (const kind of ['char', 'enter', 'pipe'] as const) {
    const textarea = mount(text);
    await settle();
    const mark = kind === 'pipe' ? TABLE_MARK : LIST_MARK;
    const at = text.indexOf(mark) + mark.length;
    textarea.focus();
    textarea.setSelectionRange(at, at);
    const figures: KeystrokeFigures = { kind, app: [], browser: [] };
    for (let i = 0; i < count + 3; i++) {
      const { app, browser } = await keystroke(textarea, kind);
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
