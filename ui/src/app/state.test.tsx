import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DialogHost, PanelHost } from './hosts';
import { registerDialogs, type DialogProps } from './dialogs';
import { registerPanels } from './extensions';
import { AppStateProvider, useAppState } from './hooks';
import { createAppStore, type EditorPort } from './state';
import { ENGLISH_TABLE, translate } from '../i18n';

declare module './dialogs' {
  interface DialogPayloads {
    'test-greeting': { name: string };
    'test-broken': undefined;
  }
}

afterEach(cleanup);

function Greeting({ payload, close }: DialogProps<'test-greeting'>) {
  return (
    <button type="button" onClick={close}>
      hello {payload.name}
    </button>
  );
}

describe('dialog host', () => {
  it('draws the open dialog from its lazily loaded chunk with its payload, and closes it', async () => {
    const load = vi.fn(async () => ({ default: Greeting }));
    registerDialogs({ 'test-greeting': load });
    const store = createAppStore();
    render(
      <AppStateProvider store={store}>
        <DialogHost />
      </AppStateProvider>,
    );
    expect(load).not.toHaveBeenCalled();
    act(() => store.actions.openDialog('test-greeting', { name: 'Ana' }));
    fireEvent.click(await screen.findByText('hello Ana'));
    expect(store.getState().openDialog).toBeNull();
    // Opened again, the arrived chunk is drawn at once and not fetched twice.
    act(() => store.actions.openDialog('test-greeting', { name: 'Bo' }));
    expect(screen.getByText('hello Bo')).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
    // Closing by kind leaves another dialog alone.
    act(() => store.actions.closeDialog('file'));
    expect(store.getState().openDialog?.kind).toBe('test-greeting');
  });

  it('a chunk that fails to load closes the dialog with an error notice; a kind nobody registered draws nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    registerDialogs({ 'test-broken': () => Promise.reject(new Error('offline')) });
    const store = createAppStore();
    render(
      <AppStateProvider store={store}>
        <DialogHost />
      </AppStateProvider>,
    );
    act(() => store.actions.openDialog('test-broken'));
    await vi.waitFor(() => expect(store.getState().openDialog).toBeNull());
    expect(store.getState().toasts.map((t) => t.type)).toEqual(['error']);
    act(() => store.actions.openDialog('about'));
    expect(document.body.textContent).toBe('');
    vi.restoreAllMocks();
  });
});

describe('loading on use', () => {
  it('a side panel whose chunk fails to load closes with an error notice', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    registerPanels({ ai: () => Promise.reject(new Error('offline')) });
    const store = createAppStore();
    store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
    render(
      <AppStateProvider store={store}>
        <PanelHost name="ai" />
      </AppStateProvider>,
    );
    act(() => store.actions.setPanel('ai', true));
    await vi.waitFor(() => expect(store.getState().panels.ai).toBe(false));
    expect(store.getState().toasts.map((t) => [t.type, t.message])).toEqual([['error', 'Failed to load this panel. Please try again.']]);
    vi.restoreAllMocks();
  });
});

describe('application state', () => {
  it('re-renders a component only when its own slice changes', () => {
    const store = createAppStore();
    let renders = 0;
    function Panels() {
      renders += 1;
      const { notes, ai } = useAppState((s) => ({ notes: s.panels.notes, ai: s.panels.ai }));
      return <span>{`${notes} ${ai}`}</span>;
    }
    render(
      <AppStateProvider store={store}>
        <Panels />
      </AppStateProvider>,
    );
    act(() => {
      for (const ch of 'typing') store.actions.textEdited(store.getState().text + ch);
      store.actions.setPanel('notes', false);
    });
    expect(renders).toBe(1);
    act(() => store.actions.togglePanel('ai'));
    expect(renders).toBe(2);
    expect(screen.getByText('false true')).toBeInTheDocument();
  });

  it('typing marks an open cloud note unsaved once', () => {
    const note = { noteId: 'n', title: 'T', provider: 'p', providerDisplayName: 'P', providerIcon: '', lastSaved: new Date(0), hasUnsavedChanges: false };
    const store = createAppStore();
    store.actions.updateFile({ cloudNote: note });
    store.actions.textEdited('a');
    const marked = store.getState().file.cloudNote;
    expect(marked).toMatchObject({ title: 'T', hasUnsavedChanges: true });
    store.actions.textEdited('ab');
    expect(store.getState().file.cloudNote).toBe(marked);
    expect(store.getState().text).toBe('ab');
  });

  it.each([
    ['cached selection', { start: 2, end: 4 }, null, 'ab[x]ef', 5],
    ['live selection', null, { start: 0, end: 0 }, '[x]abcdef', 3],
    ['no editor: the end', null, null, 'abcdef[x]', 9],
  ])('insertAtCursor at the %s', (_, cached, live, expected, caret) => {
    const store = createAppStore({ text: 'abcdef', cachedSelection: cached });
    const replace = vi.fn((from: number, to: number, insert: string, _caret: number) => {
      const text = store.getState().text;
      store.actions.setText(text.slice(0, from) + insert + text.slice(to));
    });
    if (live || cached) {
      const port: EditorPort = { getSelection: () => live, replace, undo: () => {}, redo: () => {} };
      store.actions.setEditorPort(port);
    }
    store.actions.insertAtCursor('[x]');
    expect(store.getState().text).toBe(expected);
    expect(store.getState().cachedSelection).toBeNull();
    if (live || cached) expect(replace.mock.calls[0][3]).toBe(caret);
  });

  it('notify looks the text up by key and fills its placeholders; a text without a key is shown as written', () => {
    const store = createAppStore();
    const table: Record<string, string> = { 'ai.toast_action_not_bound': 'Selected Action: {{action}}. Not bound.' };
    store.actions.setTranslator((key, fallback) => table[key] ?? fallback ?? key);
    store.actions.notify('ai.toast_action_not_bound', { action: 'Summarise' }, 'warning');
    store.actions.notify('File saved successfully!', undefined, 'success');
    store.actions.notify('Opened file: {{name}}', { name: 'a.md' });
    expect(store.getState().toasts.map(({ message, type }) => [message, type])).toEqual([
      ['Selected Action: Summarise. Not bound.', 'warning'],
      ['File saved successfully!', 'success'],
      ['Opened file: a.md', 'info'],
    ]);
  });

  it('askPassword hands the value over, then closes keeping its title', () => {
    const store = createAppStore();
    const got: string[] = [];
    store.actions.askPassword('Decrypt File', 'Enter the password', (pw) => got.push(pw));
    store.getState().password.onSubmit('secret');
    expect(got).toEqual(['secret']);
    expect(store.getState().password).toMatchObject({ open: false, title: 'Decrypt File' });
  });
});
