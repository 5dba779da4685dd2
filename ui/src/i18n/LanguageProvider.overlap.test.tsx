import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useLanguage, type LanguageContextValue } from './context';
import { LanguageProvider } from './LanguageProvider';

// Built-in loads that finish only when the test says so.
const pending = new Map<string, (table: unknown) => void>();
vi.mock('./tables', () => ({
  ENGLISH_TABLE: { menu: { undo: 'Undo' } },
  isBuiltinLanguage: (code: string) => ['en', 'de', 'nl'].includes(code),
  loadBuiltinTable: (code: string) => new Promise((resolve) => pending.set(code, resolve)),
}));

let ctx: LanguageContextValue;
function Probe() {
  ctx = useLanguage();
  return null;
}

beforeEach(() => {
  localStorage.clear();
  pending.clear();
});
afterEach(cleanup);

async function finish(code: string, undo: string) {
  await act(async () => pending.get(code)!({ menu: { undo } }));
}

describe('overlapping loads', () => {
  it('the latest request decides the table, and loading ends only with it', async () => {
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    await finish('en', 'Undo');
    expect(ctx.isLoading).toBe(false);

    act(() => ctx.setLanguage('de'));
    act(() => ctx.setLanguage('nl'));
    expect(ctx.isLoading).toBe(true);

    await finish('de', 'Rückgängig'); // superseded: changes nothing
    expect(ctx.isLoading).toBe(true);
    expect(ctx.t('menu.undo')).toBe('Undo');

    await finish('nl', 'Ongedaan maken');
    await waitFor(() => expect(ctx.isLoading).toBe(false));
    expect(ctx.t('menu.undo')).toBe('Ongedaan maken');
  });

  it('a slow earlier load finishing last does not replace the newer table', async () => {
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    act(() => ctx.setLanguage('de'));
    await finish('de', 'Rückgängig');
    await finish('en', 'Undo');
    expect(ctx.isLoading).toBe(false);
    expect(ctx.t('menu.undo')).toBe('Rückgängig');
  });
});
