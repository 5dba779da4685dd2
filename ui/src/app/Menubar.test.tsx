import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { BottomToolbar } from './BottomToolbar';
import { Menubar, type MenubarProps } from './Menubar';

const t = (key: string) => key;

function Bar({ track }: { track: MenubarProps['track'] }) {
  const [showNotes, setShowNotes] = useState(false);
  const noop = () => {};
  return (
    <Menubar
      t={t}
      track={track}
      viewMode="split"
      canUndo={false}
      canRedo={false}
      showNotes={showNotes}
      showAI={false}
      showTeam={false}
      onFile={noop}
      onToggleNotes={() => setShowNotes((v) => !v)}
      onToggleAI={noop}
      onToggleTeam={noop}
      onGit={noop}
      onToggleViewMode={noop}
      onUndo={noop}
      onRedo={noop}
      onExports={noop}
    />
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
    render(
      <BottomToolbar
        t={t}
        track={(feature, _action, meta) => order.push(`track ${feature}${meta ? ` ${JSON.stringify(meta)}` : ''}`)}
        cacheEditorSelection={() => order.push('cache')}
        onOpen={(dialog) => order.push(`open ${dialog}`)}
      />,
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
  });
});
