import { createContext, useContext } from 'react';
import type { LanguageInfo } from './languages';

export type TranslateFn = (key: string, fallback?: string) => string;

export interface LanguageContextValue {
  language: string;
  setLanguage: (code: string) => void;
  t: TranslateFn;
  availableLanguages: LanguageInfo[];
  /** Stores an imported table and switches to it; throws when local storage refuses it. */
  importLanguage: (code: string, name: string, data: unknown) => void;
  isLoading: boolean;
}

export const LanguageContext = createContext<LanguageContextValue | null>(null);

export function useLanguage(): LanguageContextValue {
  const value = useContext(LanguageContext);
  if (!value) throw new Error('useLanguage must be used within a LanguageProvider');
  return value;
}
