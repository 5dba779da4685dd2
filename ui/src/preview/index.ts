export { MarkdownPreview, type MarkdownPreviewProps } from './MarkdownPreview';
export { createDiagramRenderer, type DiagramRenderer } from './diagrams';
export { LocalImage } from './LocalImage';
export { markdownToHast, previewUrlTransform } from './pipeline';
export { remarkListBreak } from './remarkListBreak';
