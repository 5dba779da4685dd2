// The local-library dialog in the common frame, with its own look: a click beside it and Escape
// close it, except while a folder is being chosen.
import { act, fireEvent, render } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import LocalLibraryModal from './LocalLibraryModal';

it('a click beside it and Escape close it; a click inside does not, nor Escape while a folder is chosen', async () => {
  const onClose = vi.fn();
  let chosen = () => {};
  render(
    <TestRoot>
      <LocalLibraryModal isOpen onClose={onClose} onSelectFolder={() => new Promise<void>((resolve) => (chosen = resolve))} />
    </TestRoot>,
  );
  fireEvent.click(document.querySelector('.locallib-modal-content')!);
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.click(document.querySelector('.locallib-modal-overlay')!);
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(onClose).toHaveBeenCalledTimes(2);
  fireEvent.click(document.querySelector('.locallib-btn-primary')!);
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(onClose).toHaveBeenCalledTimes(2);
  await act(async () => chosen());
  expect(onClose).toHaveBeenCalledTimes(3);
});
