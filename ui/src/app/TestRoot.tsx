// For tests: the providers the root gives every component (application state and translations),
// with a translation function that answers the key itself unless a test hands in its own.
import { useMemo, useState, type ReactNode } from 'react';
import { LanguageContext, type LanguageContextValue, type TranslateFn } from '../i18n/context';
import { AppStateProvider } from './hooks';
import { createAppStore, type AppStore } from './state';

export interface TestRootProps {
  store?: AppStore;
  t?: TranslateFn;
  children: ReactNode;
}

const keyItself: TranslateFn = (key) => key;

export function TestRoot({ store, t = keyItself, children }: TestRootProps) {
  // Both stay the same across renders: a new value would re-render every reader, and a new store
  // would lose the state.
  const language: LanguageContextValue = useMemo(
    () => ({ language: 'en', setLanguage: () => {}, t, availableLanguages: [], importLanguage: () => {}, isLoading: false }),
    [t],
  );
  const [ownStore] = useState(() => store ?? createAppStore());
  return (
    <LanguageContext.Provider value={language}>
      <AppStateProvider store={store ?? ownStore}>{children}</AppStateProvider>
    </LanguageContext.Provider>
  );
}
