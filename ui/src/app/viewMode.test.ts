import { describe, expect, it } from 'vitest';
import { containerClass, editorPaneClass, nextViewFlags, previewPaneClass, viewModeOf, type ViewFlags } from './viewMode';
import { computeWindowTitle } from '../document';

describe('view modes', () => {
  it('cycles split -> edit -> preview -> split with the layout classes of each', () => {
    let flags: ViewFlags = { isEditFull: false, isPreviewFull: false };
    const seen: Array<[string, string, string | null, string | null]> = [];
    for (let i = 0; i < 4; i++) {
      seen.push([viewModeOf(flags), containerClass(flags), editorPaneClass(flags), previewPaneClass(flags)]);
      flags = nextViewFlags(flags);
    }
    expect(seen).toEqual([
      ['split', 'editor-preview-container-parallel', 'textarea-parallel', 'preview-parallel'],
      ['edit', 'editor-preview-container-horizontal', 'textarea-horizontal-full', null],
      ['preview', 'editor-preview-container-parallel', null, 'preview-horizontal-full'],
      ['split', 'editor-preview-container-parallel', 'textarea-parallel', 'preview-parallel'],
    ]);
  });
});

describe('window title', () => {
  it.each([
    [null, null, 'RizuRazede'],
    ['/home/ana/notes.md', null, 'notes.md - RizuRazede'],
    ['C:\\docs\\plan.txt', null, 'plan.txt - RizuRazede'],
    ['/home/ana/folder/', null, '/home/ana/folder/ - RizuRazede'],
    ['/a/b.md', { title: 'Todo', hasUnsavedChanges: true }, '• Todo - RizuRazede'],
    ['/a/b.md', { title: 'Todo', hasUnsavedChanges: false }, 'Todo - RizuRazede'],
  ])('%s with note %o gives %s', (path, note, expected) => {
    expect(computeWindowTitle(path, note)).toBe(expected);
  });
});
