import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { TestRoot, createAppStore, registerDialogs, type EditorPort } from '../app';
import { BottomToolbar } from './BottomToolbar';
import { Menubar, type TrackFn } from './Menubar';

function Bar({ track }: { track: TrackFn }) {
  return (
    <TestRoot>
      <Menubar track={track} />
    </TestRoot>
  );
}

describe('menus', () => {
  it('a side panel reports its opening but not its closing, and its button shows it is open', () => {
    const track = vi.fn();
    render(<Bar track={track} />);
    const button = screen.getByTitle('RoroDivoz');
    fireEvent.click(button);
    expect(button).toHaveStyle({ background: '#4a5568' });
    fireEvent.click(button);
    expect(track.mock.calls).toEqual([['rorodivoz', 'open']]);
    expect(screen.getByText('menu.undo').closest('button')).toBeDisabled();
  });

  it('toolbar buttons act on mouse-down after caching the selection; only some keep the focus', () => {
    const order: string[] = [];
    const store = createAppStore();
    const port: EditorPort = {
      getSelection: () => (order.push('cache'), { start: 1, end: 2 }),
      replace: () => {},
      undo: () => {},
      redo: () => {},
    };
    store.actions.setEditorPort(port);
    store.subscribe((now, before) => {
      if (now.openDialog !== before.openDialog && now.openDialog) order.push(`open ${now.openDialog.kind}`);
    });
    render(
      <TestRoot store={store}>
        <BottomToolbar
          track={(feature, _action, meta) => order.push(`track ${feature}${meta ? ` ${JSON.stringify(meta)}` : ''}`)}
        />
      </TestRoot>,
    );
    const mermaid = fireEvent.mouseDown(screen.getByText('Mermaid'));
    const formatting = fireEvent.mouseDown(screen.getByText('toolbar.formatting'));
    // fireEvent returns false when the default action was prevented (the focus stays in the editor)
    expect([mermaid, formatting]).toEqual([false, true]);
    expect(order).toEqual([
      'track diagram {"type":"mermaid"}',
      'cache',
      'open mermaid',
      'track formatting',
      'cache',
      'open formatting',
    ]);
    expect(document.querySelectorAll('.menubar-bottom .button-mermaid')).toHaveLength(12);
    expect(store.getState().cachedSelection).toEqual({ start: 1, end: 2 });
  });
});

describe('loading on use', () => {
  it('a dialog chunk is fetched when the pointer or the focus reaches its button, once, without opening it', () => {
    const load = vi.fn(async () => ({ default: (() => null) as never }));
    registerDialogs({ tables: load });
    const store = createAppStore();
    render(
      <TestRoot store={store}>
        <BottomToolbar track={() => {}} />
      </TestRoot>,
    );
    expect(load).not.toHaveBeenCalled();
    const button = screen.getByRole('button', { name: 'toolbar.tables' });
    fireEvent.pointerEnter(button);
    fireEvent.focus(button);
    expect(load).toHaveBeenCalledTimes(1);
    expect(store.getState().openDialog).toBeNull();
  });
});
