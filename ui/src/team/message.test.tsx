import { render, waitFor } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import type { ChatMessage } from './chatService';
import { KevoTeamMessage } from './KevoTeamPanel';

const english = (key: string) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key);

// A hostile message stays within the bounds of the preview's renderer and says which one it passed.
it.each([
  ['nested quotes', '>'.repeat(2_000) + ' deep', 'blockquote', 'nested deeper than 32 levels', 32],
  ['a run of backticks after text', 'x ' + '`a'.repeat(20_000), 'code', 'more than 2000 emphasis marks', 1001],
  ['a run of underlined headings', 'a\n=\n'.repeat(1_000), 'h1', 'more than 100 underlined headings', 100],
])('a message of %s renders within the bounds and says which one it passed', async (_name, text, tag, notice, most) => {
  const message: ChatMessage = { id: 'm', text, sender: 'joiner', isMine: false, timestamp: 0 };
  const { container } = render(<TestRoot t={english}><KevoTeamMessage message={message} onInsert={vi.fn()} /></TestRoot>);
  const body = container.querySelector('.kevoteam-message-text')!;
  await waitFor(() => expect(body.querySelector('[role="status"]')?.textContent).toContain(notice));
  let depth = 0;
  for (let el = body.querySelector(tag); el; el = el.querySelector(tag)) depth++;
  expect(depth).toBeLessThanOrEqual(32);
  expect(body.querySelectorAll(tag).length).toBeLessThanOrEqual(most);
});

it('renders Markdown with GitHub extensions, drops raw HTML and unsafe addresses', async () => {
  const text = 'Hello **Bob** <img src=x onerror=alert(1)>\n\n- [x] done\n\n[bad](javascript:alert(1)) ~~old~~';
  const message: ChatMessage = { id: 'm', text, sender: 'joiner', isMine: false, timestamp: 0 };
  const { container } = render(<TestRoot t={english}><KevoTeamMessage message={message} onInsert={vi.fn()} /></TestRoot>);
  const body = container.querySelector('.kevoteam-message-text')!;
  await waitFor(() => expect(body.querySelector('strong')?.textContent).toBe('Bob'));
  expect(body.querySelector('img')).toBeNull();
  expect(body.querySelector('input[type="checkbox"]')).not.toBeNull();
  expect(body.querySelector('del')?.textContent).toBe('old');
  expect(body.querySelector('a')?.getAttribute('href')).toBe('');
});
