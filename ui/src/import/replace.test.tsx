import { cleanup } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, registerSavers, type ConfirmOptions } from '../app';
import { fileFlowsFor } from '../files';
import { ENGLISH_TABLE, translate } from '../i18n';
import german from '../locales/de.json';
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

describe('a web address imported over an open note', () => {
  it('its first Save asks, naming the address and the note; Cancel keeps the note, Replace saves it and the asking stops', async () => {
    const save = vi.fn(async () => {});
    registerSavers({ 'cloud-note': async () => ({ default: { save } }) });
    const store = createAppStore({ text: 'the note' });
    store.actions.setTranslator((key, fallback) => translate(german, ENGLISH_TABLE, key, fallback));
    store.actions.markSaved();
    store.actions.updateFile({ cloudNote: { noteId: 'n1', title: 'Diary', provider: 'p', providerDisplayName: 'P', providerIcon: '', lastSaved: new Date(0), hasUnsavedChanges: false } });
    const asked: ConfirmOptions[] = [];
    store.subscribe((now, before) => void (now.confirm !== before.confirm && now.confirm.open && asked.push(now.confirm)));
    await replaceDocument(store, 'OTHER', { detach: false, source: 'https://example.com/r.md', onReplaced: () => {} });
    const flows = fileFlowsFor(store);
    const answer = async (yes: boolean) => {
      await vi.waitFor(() => expect(store.getState().confirm.open).toBe(true));
      const q = store.getState().confirm;
      store.actions.closeConfirm();
      if (yes) await q.onConfirm();
      else q.onCancel?.();
    };

    const first = flows.saveDocument();
    await answer(false);
    await first;
    expect(save).not.toHaveBeenCalled();
    expect([asked[0].title, asked[0].message, asked[0].cancelLabel, asked[0].confirmLabel]).toEqual([
      'Text einer anderen Datei speichern?',
      'Den Text von https://example.com/r.md in Diary speichern? Der bisherige Inhalt wird ersetzt.',
      'Abbrechen',
      'Ersetzen',
    ]);

    const second = flows.saveDocument();
    await answer(true);
    await second;
    await flows.saveDocument();
    expect(save).toHaveBeenCalledTimes(2);
    expect(asked).toHaveLength(2);
  });
});
