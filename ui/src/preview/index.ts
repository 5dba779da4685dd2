export { MarkdownPreview } from './MarkdownPreview';
export { createDiagramRenderer } from './diagrams';
export { renderWholePreview } from './lazyRuns';
export { startupFilePath, startupRefusalText, takeStartupRead } from './startupDocument';
// The Markdown pipeline (./pipeline) is not exported here: the page loads it only when the
// preview cannot render in its worker.
