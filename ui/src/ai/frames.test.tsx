// The KevoAI dialogs in the common frame: the report closes on Escape, the API hosting dialog only
// through its Close button.
import { fireEvent, render } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import { AIConfigModal } from './AIConfigModal';
import { AIReportModal } from './AIReportModal';

it.each([
  ['the report', true, (onClose: () => void) => <AIReportModal open onClose={onClose} showToast={() => {}} lastAIAction={null} aiAgent="Ollama" aiModel="m" lastUserPrompt={null} lastAIResponse={null} />],
  ['the API hosting dialog', false, (onClose: () => void) => <AIConfigModal open onClose={onClose} showToast={() => {}} />],
])('%s: Escape and a click beside it close it: %s', (_name, closes, dialog) => {
  const onClose = vi.fn();
  render(<TestRoot>{dialog(onClose)}</TestRoot>);
  fireEvent.keyDown(window, { key: 'Escape' });
  fireEvent.click(document.querySelector('.modal-overlay')!);
  expect(onClose).toHaveBeenCalledTimes(closes ? 2 : 0);
});
