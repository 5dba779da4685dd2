// For tests: the providers the root gives every component (application state and translations),
// with a translation function that answers the key itself unless a test hands in its own.
import type { ReactNode } from 'react';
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
  const language: LanguageContextValue = {
    language: 'en',
    setLanguage: () => {},
    t,
    availableLanguages: [],
    importLanguage: () => {},
    isLoading: false,
  };
  return (
    <LanguageContext.Provider value={language}>
      <AppStateProvider store={store ?? createAppStore()}>{children}</AppStateProvider>
    </LanguageContext.Provider>
  );
}
