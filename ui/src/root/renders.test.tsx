// Typing renders the editor and the preview only (the preview once a frame): the menus, the
// toolbar, the hosts and an open dialog keep their output. Each component below is wrapped to count its renders.
import { EditorView } from '@codemirror/view';
import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ComponentType, ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { LanguageContext, type LanguageContextValue } from '../i18n/context';

const renders: Record<string, number> = {};
// A plain function component is called in place, so the renders its own state subscriptions
// cause are counted too; a memoised one is drawn as an element.
const counted = <P extends object>(name: string, Inner: ComponentType<P>) =>
  function Counted(props: P) {
    renders[name] = (renders[name] ?? 0) + 1;
    const View: ComponentType<P> = Inner;
    return typeof Inner === 'function' ? (Inner as (p: P) => ReactNode)(props) : <View {...props} />;
  };

vi.mock('./Menubar', async (load) => {
  const m = await load<typeof import('./Menubar')>();
  return { ...m, Menubar: counted('Menubar', m.Menubar) };
});
vi.mock('./BottomToolbar', async (load) => {
  const m = await load<typeof import('./BottomToolbar')>();
  return { ...m, BottomToolbar: counted('BottomToolbar', m.BottomToolbar) };
});
vi.mock('../app', async (load) => {
  const m = await load<typeof import('../app')>();
  return { ...m, DialogHost: counted('DialogHost', m.DialogHost), PanelHost: counted('PanelHost', m.PanelHost) };
});
vi.mock('../editor', async (load) => {
  const m = await load<typeof import('../editor')>();
  return { ...m, EditorPane: counted('Editor', m.EditorPane) };
});
vi.mock('../preview', async (load) => {
  const m = await load<typeof import('../preview')>();
  return { ...m, MarkdownPreview: counted('Preview', m.MarkdownPreview) };
});

const { App } = await import('./App');
const { createAppStore, registerDialogs } = await import('../app');
const { gitBackendAttached } = await import('../git/testing/backend');

declare module '../app/dialogs' {
  interface DialogPayloads {
    'test-typing': { title: string };
  }
}
registerDialogs({
  'test-typing': async () => ({ default: counted('Dialog', ({ payload }: { payload: { title: string } }) => <h2>{payload.title}</h2>) }),
});

const language: LanguageContextValue = {
  language: 'en',
  setLanguage: () => {},
  t: (key) => key,
  availableLanguages: [],
  importLanguage: () => {},
  isLoading: false,
};

describe('typing', () => {
  it('renders the editor and the preview only, also while a dialog is open', async () => {
    const store = createAppStore();
    render(
      <LanguageContext.Provider value={language}>
        <App store={store} />
      </LanguageContext.Provider>,
    );
    // The File dialog opens from its button and closes from its footer.
    fireEvent.click(screen.getByTitle('menu.file'));
    await screen.findByText('menu.file_operations_settings');
    fireEvent.click(screen.getByText('actions.close'));
    expect(screen.queryByText('menu.file_operations_settings')).toBeNull();
    act(() => store.actions.openDialog('test-typing', { title: 'Open while typing' }));
    await screen.findByText('Open while typing');
    const editor = EditorView.findFromDOM(document.getElementById('editor-textarea')!.closest('.cm-editor') as HTMLElement)!;
    const before = { ...renders };
    let text = '';
    for (const ch of '# Title, typed one key at a time') {
      text += ch;
      act(() => editor.dispatch(editor.state.replaceSelection(ch), { userEvent: 'input.type' }));
    }
    const grown = (name: string) => (renders[name] ?? 0) - (before[name] ?? 0);
    // The editing surface updates itself: the pane's component does not render per key either.
    expect(grown('Editor')).toBe(0);
    // The preview follows a frame behind: the keys of one frame render it once, after the frame,
    // and it shows the last text.
    expect(grown('Preview')).toBe(0);
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(grown('Preview')).toBe(1);
    await vi.waitFor(() => expect(document.querySelector('#preview-content h1')?.textContent).toBe('Title, typed one key at a time'));
    // The first keystroke enables Undo: the top row renders once for that, never per key.
    expect(grown('Menubar')).toBeLessThanOrEqual(1);
    for (const name of ['BottomToolbar', 'DialogHost', 'PanelHost', 'Dialog']) expect([name, grown(name)]).toEqual([name, 0]);
    expect(screen.getByText('Open while typing')).toBeInTheDocument();
    expect(store.getState().text).toBe(text);
    // The page-long mounts finish starting (git picks its backend, which reads the stored
    // credentials) before the page goes away.
    await vi.waitFor(() => expect(gitBackendAttached(store)).toBe(true), { timeout: 120_000 });
  });
});
