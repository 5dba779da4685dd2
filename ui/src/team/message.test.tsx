import { render } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import type { ChatMessage } from './chatService';
import { KevoTeamMessage } from './KevoTeamPanel';

const english = (key: string) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key);

// Messages are rendered on the page's own thread: a hostile one must stay cheap and say what it kept.
it.each([
  ['nested quotes', '>'.repeat(2_000) + ' deep', 'blockquote', 'nested deeper than 32 levels'],
  ['a run of backticks after text', 'x ' + '`a'.repeat(20_000), 'code', 'more than 2000 emphasis marks'],
])('a message of %s renders within the bounds and says which one it passed', (_name, text, tag, notice) => {
  const message: ChatMessage = { id: 'm', text, sender: 'joiner', isMine: false, timestamp: 0 };
  const { container } = render(<TestRoot t={english}><KevoTeamMessage message={message} onInsert={vi.fn()} /></TestRoot>);
  const body = container.querySelector('.kevoteam-message-text')!;
  let depth = 0;
  for (let el = body.querySelector(tag); el; el = el.querySelector(tag)) depth++;
  expect(depth).toBeLessThanOrEqual(32);
  expect(body.querySelector('[role="status"]')?.textContent).toContain(notice);
});
