import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useLanguage, type LanguageContextValue } from './context';
import { LanguageProvider } from './LanguageProvider';

let ctx: LanguageContextValue;
function Probe() {
  ctx = useLanguage();
  return <span data-testid="undo">{ctx.t('menu.undo')}</span>;
}

async function mount() {
  const view = render(
    <LanguageProvider>
      <Probe />
    </LanguageProvider>,
  );
  await waitFor(() => expect(ctx.isLoading).toBe(false));
  return view;
}

const codes = () => ctx.availableLanguages.map((l) => l.code);

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('LanguageProvider', () => {
  it('starts in English with nothing stored and records the language', async () => {
    const states: boolean[] = [];
    function Watch() {
      states.push(useLanguage().isLoading);
      return null;
    }
    render(
      <LanguageProvider>
        <Watch />
        <Probe />
      </LanguageProvider>,
    );
    expect(states[0]).toBe(true);
    await waitFor(() => expect(ctx.isLoading).toBe(false));
    expect(ctx.language).toBe('en');
    expect(ctx.t('menu.undo')).toBe('Undo');
    expect(localStorage.getItem('rizurazede-language')).toBe('en');
    expect(codes()).toEqual(['en', 'pt-br', 'de', 'nl', 'pl', 'es']);
  });

  it('starts from a stored unknown code in English and lists no such language', async () => {
    localStorage.setItem('rizurazede-language', 'xx');
    const { getByTestId } = await mount();
    expect(ctx.language).toBe('xx');
    expect(getByTestId('undo').textContent).toBe('Undo');
    expect(codes()).not.toContain('xx');
    expect(localStorage.getItem('rizurazede-language')).toBe('xx');
  });

  it('imports a language, and a re-import replaces its table and moves it to the end', async () => {
    const { getByTestId } = await mount();
    act(() => ctx.importLanguage('fr', 'French', { menu: { undo: 'Anuler' } }));
    await waitFor(() => expect(getByTestId('undo').textContent).toBe('Anuler'));
    expect(ctx.language).toBe('fr');
    expect(ctx.availableLanguages.at(-1)).toEqual({ code: 'fr', name: 'French', label: 'French (FR)', isCustom: true });

    act(() => ctx.importLanguage('it', 'Italiano', { menu: {} }));
    await waitFor(() => expect(getByTestId('undo').textContent).toBe('Undo'));
    act(() => ctx.setLanguage('fr'));
    await waitFor(() => expect(getByTestId('undo').textContent).toBe('Anuler'));

    // Re-import while fr is current: the corrected table is in use at once.
    act(() => ctx.importLanguage('fr', 'French', { menu: { undo: 'Annuler' } }));
    await waitFor(() => expect(getByTestId('undo').textContent).toBe('Annuler'));
    expect(codes().slice(6)).toEqual(['it', 'fr']);
    expect(JSON.parse(localStorage.getItem('rizurazede-custom-languages')!)).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem('rizurazede-lang-data-fr')!)).toEqual({ menu: { undo: 'Annuler' } });
    expect(localStorage.getItem('rizurazede-language')).toBe('fr');
  });

  it('loads a built-in table when the language changes', async () => {
    const { getByTestId } = await mount();
    act(() => ctx.setLanguage('de'));
    await waitFor(() => expect(getByTestId('undo').textContent).toBe('Rückgängig'));
    expect(ctx.isLoading).toBe(false);
    expect(localStorage.getItem('rizurazede-language')).toBe('de');
    expect(ctx.t('modals.update.release_date', 'Build Date')).toBe('Build Date');
  });

  it('lists an imported "de" as a second German entry that still shows the built-in table', async () => {
    const { getByTestId } = await mount();
    act(() => ctx.importLanguage('de', 'Deutsch', { menu: { undo: 'Eigene' } }));
    await waitFor(() => expect(getByTestId('undo').textContent).toBe('Rückgängig'));
    expect(ctx.availableLanguages.filter((l) => l.code === 'de').map((l) => l.label)).toEqual([
      'German (DE)',
      'Deutsch (DE)',
    ]);
  });

  it('keeps imported languages across a restart', async () => {
    const first = await mount();
    act(() => ctx.importLanguage('fr', 'French', { menu: { undo: 'Annuler' } }));
    await waitFor(() => expect(ctx.t('menu.undo')).toBe('Annuler'));
    first.unmount();
    const { getByTestId } = await mount();
    expect(ctx.language).toBe('fr');
    expect(getByTestId('undo').textContent).toBe('Annuler');
    expect(codes().at(-1)).toBe('fr');
  });

  it.each([
    ['an array', ['Annuler']],
    ['a string', 'Annuler'],
    ['null', null],
    ['a table keyed by inherited names', { constructor: 'x', __proto__: { menu: { undo: 'x' } } }],
  ])('an imported table that is %s shows English', async (_name, data) => {
    const { getByTestId } = await mount();
    act(() => ctx.importLanguage('de', 'Deutsch', { menu: { undo: 'nicht' } }));
    act(() => ctx.importLanguage('fr', 'French', data));
    await waitFor(() => expect(ctx.language).toBe('fr'));
    await waitFor(() => expect(ctx.isLoading).toBe(false));
    expect(getByTestId('undo').textContent).toBe('Undo');
  });

  it('logs unreadable stored data and stays usable', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('rizurazede-custom-languages', '{broken');
    localStorage.setItem('rizurazede-language', 'fr');
    localStorage.setItem('rizurazede-lang-data-fr', 'not json');
    const { getByTestId } = await mount();
    expect(codes()).toHaveLength(6);
    expect(getByTestId('undo').textContent).toBe('Undo');
    expect(error).toHaveBeenCalledWith('Failed to parse custom languages', expect.any(SyntaxError));
    expect(error).toHaveBeenCalledWith('Failed to load translations for fr', expect.any(SyntaxError));
  });

  it('reports a refused import to the caller and changes nothing', async () => {
    await mount();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => ctx.importLanguage('fr', 'French', {})).toThrow('full');
    expect(codes()).toHaveLength(6);
    expect(ctx.language).toBe('en');
  });

  it('throws outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useLanguage must be used within a LanguageProvider');
  });
});
