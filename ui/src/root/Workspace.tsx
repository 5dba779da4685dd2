// The editing area: the editor pane and the preview pane side by side (or one of them), laid out
// by the view mode. Only the two panes read the document text, so typing renders nothing else.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { imageBasePath } from '../document';
import { EditorPane } from '../editor';
import { MarkdownPreview, createDiagramRenderer } from '../preview';
import { containerClass, editorPaneClass, previewPaneClass, useAppActions, useAppState, useAppStateByFrame } from '../app';

function PreviewHost({ isPreviewFull }: { isPreviewFull: boolean }) {
  // The preview follows the document a frame behind: none of its work runs while a key is
  // handled, and keys typed within one frame cost it one update.
  const { text, plainTextPreview, path, folder } = useAppStateByFrame((s) => ({
    text: s.text,
    plainTextPreview: s.plainTextPreview,
    path: imageBasePath(s.file),
    // Decrypted text is not read from the open folder: its images lie next to the encrypted file.
    folder: s.file.textFrom?.kind === 'decrypted' ? null : s.file.folderHandle,
  }));
  const { openExternalLink } = useAppActions();
  const previewRef = useRef<HTMLDivElement | null>(null);
  const initializeMermaid = useMemo(() => createDiagramRenderer(() => previewRef.current), []);
  // The preview calls the renderer after each change; only the cancel at the end is left here.
  useEffect(() => () => initializeMermaid.cancel(), [initializeMermaid]);
  const openLink = useCallback((url: string) => void openExternalLink(url), [openExternalLink]);
  return (
    <MarkdownPreview
      previewRef={previewRef}
      editorContent={text}
      isPreviewFull={isPreviewFull}
      initializeMermaid={initializeMermaid}
      plainTextPreview={plainTextPreview}
      currentFilePath={path}
      currentDirHandle={folder?.kind === 'directory' ? folder : null}
      openExternalLink={openLink}
    />
  );
}

export function Workspace() {
  const view = useAppState((s) => s.view);
  return (
    <div className={containerClass(view)}>
      {/* Mounted in every view mode, so its history survives the preview-only view. */}
      <EditorPane shown={editorPaneClass(view) !== null} isEditFull={view.isEditFull} />
      {previewPaneClass(view) && <PreviewHost isPreviewFull={view.isPreviewFull} />}
    </div>
  );
}
