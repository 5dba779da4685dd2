export { MarkdownPreview, type MarkdownPreviewProps } from './MarkdownPreview';
export { createDiagramRenderer, drawAllDiagrams, type DiagramRenderer } from './diagrams';
export { LocalImage } from './LocalImage';
export { renderWholePreview } from './lazyRuns';
export { remarkListBreak } from './remarkListBreak';
// The Markdown pipeline (./pipeline) is not exported here: the page loads it only when the
// preview cannot render in its worker.
