// The local-library dialog in the common frame, with its own look: a click beside it closes it,
// Escape does not.
import { fireEvent, render } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import LocalLibraryModal from './LocalLibraryModal';

it('a click beside it closes it; Escape and a click inside do not', () => {
  const onClose = vi.fn();
  render(
    <TestRoot>
      <LocalLibraryModal isOpen onClose={onClose} onSelectFolder={async () => {}} />
    </TestRoot>,
  );
  fireEvent.keyDown(window, { key: 'Escape' });
  fireEvent.click(document.querySelector('.locallib-modal-content')!);
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.click(document.querySelector('.locallib-modal-overlay')!);
  expect(onClose).toHaveBeenCalledTimes(1);
});
