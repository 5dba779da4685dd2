import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';

function setup(isOpen = true) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const onOuterClick = vi.fn();
  const view = render(
    // A surrounding overlay that would close its own dialog on a click.
    <div onClick={onOuterClick}>
      <ConfirmDialog
        isOpen={isOpen}
        title="Delete Note"
        message={'Are you sure you want to delete "a"? This action cannot be undone.'}
        confirmText="Delete"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />
    </div>,
  );
  return { onConfirm, onCancel, onOuterClick, ...view };
}

describe('ConfirmDialog', () => {
  afterEach(cleanup);

  it('renders nothing while closed, and leaves Escape alone then; open, Escape is its Cancel', () => {
    const closed = setup(false);
    expect(closed.container.firstElementChild).toBeEmptyDOMElement();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed.onCancel).not.toHaveBeenCalled();
    cleanup();
    const { onCancel, onConfirm } = setup();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('cancels on a backdrop click only, not on a click inside the panel', () => {
    const { onCancel, onConfirm, onOuterClick } = setup();
    fireEvent.click(screen.getByRole('dialog'));
    fireEvent.click(screen.getByText(/Are you sure/));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.confirm-dialog-backdrop')!);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(onOuterClick).not.toHaveBeenCalled();
  });

  it('wires the buttons, with the default cancel text and confirm colour', () => {
    const { onCancel, onConfirm } = setup();
    const confirm = screen.getByRole('button', { name: 'Delete' });
    expect(confirm.style.background).toBe('var(--bg-error)');
    fireEvent.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByTitle('Close'));
    expect(onCancel).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('heading', { name: 'Delete Note' })).toBeInTheDocument();
  });
});
