import { cleanup } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAppStore } from '../app';
import { startsAt, undoAfter } from '../editor/testing/undoProbe';
import { createNoteGlue } from './glue';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('a note that becomes the document', () => {
  it.each([
    ['a note opened from the panel', '# Note\n', (glue: ReturnType<typeof createNoteGlue>) => glue.handleCloudNoteSelect('n1', '# Note\n')],
    ['the open note deleted', '', (glue: ReturnType<typeof createNoteGlue>) => glue.handleCloudNoteDelete('n1')],
  ])('%s: the undo history starts at its text', async (_name, shown, act) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createAppStore({ text: 'before' });
    store.actions.updateFile({
      cloudNote: { noteId: 'n1', title: 'Note', provider: 'local', providerDisplayName: 'Local', providerIcon: '', lastSaved: new Date(0), hasUnsavedChanges: false },
    });
    const glue = createNoteGlue(store, async () => null);
    expect(await undoAfter(store, () => act(glue))).toEqual(startsAt(shown));
    glue.dispose();
  });
});
