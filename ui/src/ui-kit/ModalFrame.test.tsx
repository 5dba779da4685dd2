import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { DialogFocusReturn, ModalFrame } from './ModalFrame';

/** Two stacked dialogs (the upper one optionally deaf to Escape) over a focus target. */
function Stack({ upperEscapes = true, onFocus }: { upperEscapes?: boolean; onFocus: () => void }) {
  const [lower, setLower] = useState(true);
  const [upper, setUpper] = useState(true);
  return (
    <DialogFocusReturn.Provider value={onFocus}>
      {lower && (
        <ModalFrame onClose={() => setLower(false)} label="lower">
          lower
        </ModalFrame>
      )}
      {upper && (
        <ModalFrame onClose={() => setUpper(false)} closeOnEscape={upperEscapes} label="upper">
          upper <input aria-label="field" onKeyDown={(e) => e.key === 'Escape' && e.preventDefault()} />
        </ModalFrame>
      )}
    </DialogFocusReturn.Provider>
  );
}

const escape = (target: Element | Window = window) => act(() => void fireEvent.keyDown(target, { key: 'Escape' }));

describe('dialog frame and Escape', () => {
  it('closes the topmost dialog per press and hands the focus back each time', () => {
    const onFocus = vi.fn();
    render(<Stack onFocus={onFocus} />);
    escape();
    expect(screen.queryByLabelText('upper')).toBeNull();
    expect(screen.getByLabelText('lower')).toBeTruthy();
    expect(onFocus).toHaveBeenCalledTimes(1);
    escape();
    expect(screen.queryByLabelText('lower')).toBeNull();
    expect(onFocus).toHaveBeenCalledTimes(2);
  });

  it('a dialog that does not close on Escape keeps it from those below; one that handles Escape itself keeps it', () => {
    const onFocus = vi.fn();
    const { unmount } = render(<Stack upperEscapes={false} onFocus={onFocus} />);
    escape();
    expect(screen.getByLabelText('upper')).toBeTruthy();
    expect(screen.getByLabelText('lower')).toBeTruthy();
    unmount();
    render(<Stack onFocus={onFocus} />);
    escape(screen.getByLabelText('field'));
    expect(screen.getByLabelText('upper')).toBeTruthy();
    expect(onFocus).not.toHaveBeenCalled();
  });
});
