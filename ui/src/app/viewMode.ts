// The three view modes and the layout classes they give the container and the two panes.
export interface ViewFlags {
  isEditFull: boolean;
  isPreviewFull: boolean;
}

export type ViewMode = 'split' | 'edit' | 'preview';

export function viewModeOf(flags: ViewFlags): ViewMode {
  if (flags.isEditFull) return 'edit';
  if (flags.isPreviewFull) return 'preview';
  return 'split';
}

/** split -> edit only -> preview only -> split. */
export function nextViewFlags(flags: ViewFlags): ViewFlags {
  switch (viewModeOf(flags)) {
    case 'split':
      return { isEditFull: true, isPreviewFull: false };
    case 'edit':
      return { isEditFull: false, isPreviewFull: true };
    default:
      return { isEditFull: false, isPreviewFull: false };
  }
}

export const VIEW_MODE_LABEL_KEY: Record<ViewMode, string> = {
  split: 'menu.view_split',
  edit: 'menu.view_edit',
  preview: 'menu.view_preview',
};

export function containerClass(flags: ViewFlags): string {
  return flags.isEditFull ? 'editor-preview-container-horizontal' : 'editor-preview-container-parallel';
}

/** The editor pane's class, or null when the pane is not rendered. */
export function editorPaneClass(flags: ViewFlags): string | null {
  if (flags.isPreviewFull) return null;
  return flags.isEditFull ? 'textarea-horizontal-full' : 'textarea-parallel';
}

/** The preview pane's class, or null when the pane is not rendered. */
export function previewPaneClass(flags: ViewFlags): string | null {
  if (flags.isEditFull) return null;
  return flags.isPreviewFull ? 'preview-horizontal-full' : 'preview-parallel';
}
