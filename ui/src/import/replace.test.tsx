import { cleanup } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createAppStore } from '../app';
import { startsAt, undoAfter } from '../editor/testing/undoProbe';
import { replaceDocument } from './replace';

afterEach(cleanup);

describe('an import that replaces the text', () => {
  it.each([
    ['a Word or PDF document (the file is let go)', { detach: true } as const],
    ['a web address (the open file or note stays)', { detach: false, source: 'https://example.com/a.md' } as const],
  ])('%s: the undo history starts at the imported text', async (_name, how) => {
    const imported = '# Imported\n';
    const result = await undoAfter(createAppStore({ text: 'before' }), (store) =>
      replaceDocument(store, imported, { ...how, onReplaced: () => {} }),
    );
    expect(result).toEqual(startsAt(imported));
  });
});
