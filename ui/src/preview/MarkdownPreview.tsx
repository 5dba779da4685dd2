import { memo, useEffect, useMemo, type RefObject } from 'react';
import 'katex/dist/katex.min.css';
import './preview.css';
import { createLogger } from '../platform/logger';
import { redrawPageDiagrams } from './diagrams';
import { handlePreviewClick } from './links';
import { DocumentLocationContext } from './LocalImage';
import { useScrollSync } from './scrollSync';
import { useRenderedDocument } from './useRenderedDocument';

const log = createLogger('', { always: true });

export interface MarkdownPreviewProps {
  /** The preview element; used by diagrams, scroll synchronisation and export. */
  previewRef: RefObject<HTMLDivElement | null>;
  /** The whole document. */
  editorContent: string;
  /** Preview-only view. */
  isPreviewFull: boolean;
  /** The root's debounced diagram renderer (`createDiagramRenderer`). */
  initializeMermaid: () => void;
  /** Show the raw text instead of rendered Markdown. */
  plainTextPreview: boolean;
  /** Path of the open file, for relative images. */
  currentFilePath: string | null;
  /** Browser mode: folder handle of the open file, for relative images. */
  currentDirHandle: FileSystemDirectoryHandle | null;
  /** Opens an http, https, mailto or tel link outside the interface. */
  openExternalLink: (url: string) => void;
}

const DIAGRAM_DELAY_MS = 100;

// Start-up message, once per page: when rendered content is first on screen. The desktop program
// copies the page console to its standard error with RIZU_CONSOLE=1; bench/startup.sh reads it.
let firstContentLogged = false;

const plainTextStyle = {
  whiteSpace: 'pre-wrap',
  wordWrap: 'break-word',
  margin: 0,
  fontFamily: 'monospace',
  padding: '1em',
} as const;

function MarkdownPreviewImpl({
  previewRef,
  editorContent,
  isPreviewFull,
  initializeMermaid,
  plainTextPreview,
  currentFilePath,
  currentDirHandle,
  openExternalLink,
}: MarkdownPreviewProps) {
  // Blocks rendered off the main thread arrive after the text changed: their diagrams are drawn
  // by the same debounced renderer.
  const rendered = useRenderedDocument(editorContent, !plainTextPreview, initializeMermaid, previewRef);
  const location = useMemo(
    () => ({ currentFilePath, currentDirHandle }),
    [currentFilePath, currentDirHandle],
  );

  // Diagrams of changed text are drawn shortly after the change.
  useEffect(() => {
    const timer = window.setTimeout(() => initializeMermaid(), DIAGRAM_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [editorContent, initializeMermaid]);

  // A change of view (and mounting) draws every diagram anew.
  useEffect(() => {
    const timer = window.setTimeout(async () => {
      try {
        await redrawPageDiagrams();
        initializeMermaid();
      } catch (error) {
        log.error('Mermaid initialization failed:', error);
      }
    }, DIAGRAM_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [isPreviewFull, initializeMermaid]);

  useScrollSync(previewRef, editorContent);

  useEffect(() => {
    if (firstContentLogged || plainTextPreview || !previewRef.current?.firstElementChild) return;
    firstContentLogged = true;
    // The frame after the commit is painted before the timeout runs.
    requestAnimationFrame(() =>
      window.setTimeout(() =>
        log.log(`[Preview] First content shown at ${Date.now()} (${Math.round(performance.now())} ms after page start)`),
      ),
    );
  }, [rendered, plainTextPreview, previewRef]);

  return (
    <div
      id="preview-content"
      ref={previewRef}
      className={isPreviewFull ? 'preview-horizontal-full' : 'preview-parallel'}
      onClick={(event) => handlePreviewClick(event, event.currentTarget, openExternalLink)}
    >
      {plainTextPreview ? (
        <pre style={plainTextStyle}>{editorContent}</pre>
      ) : (
        <DocumentLocationContext.Provider value={location}>{rendered}</DocumentLocationContext.Provider>
      )}
    </div>
  );
}

/** The live preview; renders again only when one of its properties changes. */
export const MarkdownPreview = memo(MarkdownPreviewImpl);
