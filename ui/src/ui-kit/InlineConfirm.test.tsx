import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CLOSED_CONFIRM, InlineConfirm, type ConfirmRequest } from './InlineConfirm';

function setup(request: Partial<ConfirmRequest>) {
  const events: string[] = [];
  const onClose = vi.fn(() => events.push('close'));
  const full: ConfirmRequest = { ...CLOSED_CONFIRM, open: true, title: 'T', message: 'line 1\nline 2', ...request };
  render(<InlineConfirm request={full} onClose={onClose} />);
  return { events, onClose };
}

describe('inline confirmation', () => {
  it('confirm closes the request before its action runs', async () => {
    const events: string[] = [];
    const { onClose } = setup({
      onConfirm: async () => {
        events.push('action');
      },
    });
    onClose.mockImplementation(() => events.push('close'));
    fireEvent.click(screen.getByText('Confirm'));
    await Promise.resolve();
    expect(events).toEqual(['close', 'action']);
  });

  it('cancel closes and then runs onCancel; a null cancel label leaves only the confirm button', () => {
    const onCancel = vi.fn();
    const { events } = setup({ onCancel, cancelLabel: '' });
    fireEvent.click(screen.getByText('Cancel'));
    expect(events).toEqual(['close']);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, ['Confirm']],
    ['No', ['No', 'Confirm']],
  ])('cancelLabel %s shows buttons %o', (cancelLabel, labels) => {
    setup({ cancelLabel, confirmLabel: '' });
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(labels);
  });

  it.each([
    ['is its Cancel', {}, ['close', 'cancel']],
    ['closes without an answer where the request says so', { onDismiss: () => {} }, ['close']],
    ['does nothing without a Cancel', { cancelLabel: null }, []],
  ] as const)('Escape %s', (_what, request, expected) => {
    const { events } = setup({ ...request, onCancel: () => void events.push('cancel') });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(events).toEqual(expected);
  });

  it('a click on the overlay does nothing', () => {
    const { onClose } = setup({});
    fireEvent.click(document.querySelector('.modal-overlay')!);
    expect(onClose).not.toHaveBeenCalled();
  });
});
