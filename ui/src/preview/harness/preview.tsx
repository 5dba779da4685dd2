// Test and benchmark page (not part of the app build): the editor pane beside the preview, on one
// application state, as the root component wires them. Driven by bench/preview-render.mjs through `window.previewHarness`.
import { useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../../root/App.css';
import { TestRoot, createAppStore } from '../../app';
import { EditorPane } from '../../editor';
import { createDiagramRenderer, MarkdownPreview } from '..';
import { markdownToHast } from '../pipeline';
import { hastToReact } from '../render';
import { sampleDocument } from './sampleDocument';

/** Main-thread cost and delay of one change of the text. */
export interface EditFigures {
  /** Handling the change itself (state update, preview render and effects), ms. */
  keystroke: number;
  /** From the change until the preview shows `marker`, ms. */
  toPreview: number;
  /** Longest stretch the main thread was busy in that time, ms. */
  longestTask: number;
}

interface Harness {
  setText(text: string): void;
  /** Changes the text and waits until the preview shows `marker`. */
  timeEdit(text: string, marker: string): Promise<EditFigures>;
  /** Changes the text; milliseconds until the preview shows each of `markers`. */
  timeMarkers(text: string, markers: string[]): Promise<number[]>;
  setView(isPreviewFull: boolean): void;
  /** Milliseconds to render `text` whole on this thread (parse, transforms, React, commit, layout). */
  timeFullRender(text: string): number;
  sampleDocument(size: number): string;
  externalLinks: string[];
}

declare global {
  interface Window {
    previewHarness?: Harness;
  }
}

const externalLinks: string[] = [];

// The document lives in the application state; the preview follows it as the root's does.
// The state's providers sit above the page's own state, as the root's do: typing does not give
// them new values (which would make React visit the whole preview).
const store = createAppStore();

function PreviewHarness() {
  const [text, setText] = useState('');
  useEffect(() => store.subscribe((s, p) => s.text !== p.text && setText(s.text)), [store]);
  const [isPreviewFull, setPreviewFull] = useState(false);
  const [isEditFull, setEditFull] = useState(false);
  // The root component's view cycle: split -> edit only -> preview only -> split.
  const cycleView = () => {
    if (isEditFull) {
      setEditFull(false);
      setPreviewFull(true);
    } else if (isPreviewFull) setPreviewFull(false);
    else setEditFull(true);
  };
  const label = isEditFull ? 'Edit Mode' : isPreviewFull ? 'Preview Mode' : 'Split View';
  const previewRef = useRef<HTMLDivElement | null>(null);
  const initializeMermaid = useMemo(() => createDiagramRenderer(() => previewRef.current), []);
  useEffect(() => () => initializeMermaid.cancel(), [initializeMermaid]);

  useEffect(() => {
    window.previewHarness = {
      setText: (t) => flushSync(() => store.actions.setText(t)),
      setView: (full) => flushSync(() => setPreviewFull(full)),
      timeFullRender: (t) => {
        const host = document.getElementById('full-render')!;
        const root = createRoot(host);
        const start = performance.now();
        flushSync(() => root.render(hastToReact(markdownToHast(t))));
        void host.offsetHeight;
        const time = performance.now() - start;
        root.unmount();
        return time;
      },
      sampleDocument,
      externalLinks,
      timeMarkers: (t, markers) => {
        const preview = previewRef.current!;
        const times: number[] = [];
        const start = performance.now();
        const done = new Promise<number[]>((resolve) => {
          const check = () => {
            const shown = preview.textContent ?? '';
            while (times.length < markers.length && shown.includes(markers[times.length])) times.push(performance.now() - start);
            if (times.length === markers.length) {
              observer.disconnect();
              resolve(times);
            }
          };
          const observer = new MutationObserver(check);
          observer.observe(preview, { childList: true, subtree: true, characterData: true });
        });
        flushSync(() => setText(t));
        return done;
      },
      timeEdit: async (t, marker) => {
        const preview = previewRef.current!;
        let longest = 0;
        let last = performance.now();
        let running = true;
        const ticks = new MessageChannel();
        ticks.port1.onmessage = () => {
          const now = performance.now();
          longest = Math.max(longest, now - last);
          last = now;
          if (running) ticks.port2.postMessage(0);
        };
        ticks.port2.postMessage(0);
        const shown = new Promise<number>((resolve) => {
          const observer = new MutationObserver(() => {
            if (preview.textContent?.includes(marker)) {
              observer.disconnect();
              resolve(performance.now());
            }
          });
          observer.observe(preview, { childList: true, subtree: true, characterData: true });
        });
        const start = performance.now();
        flushSync(() => store.actions.setText(t));
        const keystroke = performance.now() - start;
        const toPreview = (await shown) - start;
        running = false;
        ticks.port1.close();
        return { keystroke, toPreview, longestTask: Math.max(keystroke, longest) };
      },
    };
  }, [store]);

  return (
    <>
      <button type="button" onClick={cycleView}>
        {label}
      </button>
      <div id="full-render" className="preview-parallel" />
      <div className="editor-preview-container-parallel">
        <EditorPane shown={!isPreviewFull} isEditFull={isEditFull} />
        {!isEditFull && (
          <MarkdownPreview
            previewRef={previewRef}
            editorContent={text}
            isPreviewFull={isPreviewFull}
            initializeMermaid={initializeMermaid}
            plainTextPreview={false}
            currentFilePath={null}
            currentDirHandle={null}
            openExternalLink={(url) => externalLinks.push(url)}
          />
        )}
      </div>
    </>
  );
}

createRoot(document.getElementById('root')!).render(
  <TestRoot store={store}>
    <PreviewHarness />
  </TestRoot>,
);
