import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { createLogger } from '../platform/logger';
import { LanguageContext, type LanguageContextValue } from './context';
import {
  BUILTIN_LANGUAGES,
  CUSTOM_LANGUAGES_STORAGE_KEY,
  DEFAULT_LANGUAGE,
  LANGUAGE_DATA_STORAGE_PREFIX,
  LANGUAGE_STORAGE_KEY,
  customLanguageRecord,
  type LanguageInfo,
} from './languages';
import { ENGLISH_TABLE, isBuiltinLanguage, loadBuiltinTable } from './tables';
import { translate, type TranslationTable } from './translate';

const log = createLogger('', { always: true });

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function readCustomLanguages(): LanguageInfo[] {
  const raw = readStorage(CUSTOM_LANGUAGES_STORAGE_KEY);
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    // Keep only records that can be listed; anything else in the stored list is skipped.
    return parsed
      .filter(
        (r): r is { code: string; name: string } =>
          typeof r === 'object' && r !== null && typeof r.code === 'string' && typeof r.name === 'string',
      )
      .map((r) => customLanguageRecord(r.code, r.name));
  } catch (error) {
    log.error('Failed to parse custom languages', error);
    return [];
  }
}

type Loaded = { found: true; table: TranslationTable } | { found: false };

async function loadTable(code: string): Promise<Loaded> {
  if (isBuiltinLanguage(code)) return { found: true, table: await loadBuiltinTable(code) };
  const stored = readStorage(LANGUAGE_DATA_STORAGE_PREFIX + code);
  if (stored === null) return { found: false };
  return { found: true, table: JSON.parse(stored) as TranslationTable };
}

export function LanguageProvider({ children }: { children?: ReactNode }) {
  const [language, setLanguageState] = useState<string>(
    () => readStorage(LANGUAGE_STORAGE_KEY) ?? DEFAULT_LANGUAGE,
  );
  const [table, setTable] = useState<TranslationTable>(() => ({}));
  const [customLanguages, setCustomLanguages] = useState<LanguageInfo[]>(readCustomLanguages);
  const [isLoading, setIsLoading] = useState(true);
  // Bumped by an import so that re-importing the current language reloads its table.
  const [revision, setRevision] = useState(0);

  useEffect(() => {
    let superseded = false;
    setIsLoading(true);
    try {
      localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
    } catch (error) {
      log.error('Failed to store the language', error);
    }
    loadTable(language)
      .then((loaded) => {
        if (!superseded && loaded.found) setTable(() => loaded.table);
      })
      .catch((error: unknown) => {
        if (!superseded) log.error(`Failed to load translations for ${language}`, error);
      })
      .finally(() => {
        // Only the latest request ends the loading state; an older one that finishes
        // later changes nothing.
        if (!superseded) setIsLoading(false);
      });
    return () => {
      superseded = true;
    };
  }, [language, revision]);

  const t = useCallback(
    (key: string, fallback?: string) => translate(table, ENGLISH_TABLE, key, fallback),
    [table],
  );

  const setLanguage = useCallback((code: string) => setLanguageState(code), []);

  const importLanguage = useCallback((code: string, name: string, data: unknown) => {
    const list = [...readCustomLanguages().filter((l) => l.code !== code), customLanguageRecord(code, name)];
    // Storage errors (for example a full quota) reach the caller before the provider changes.
    localStorage.setItem(LANGUAGE_DATA_STORAGE_PREFIX + code, JSON.stringify(data) ?? 'null');
    localStorage.setItem(CUSTOM_LANGUAGES_STORAGE_KEY, JSON.stringify(list));
    setCustomLanguages(list);
    setLanguageState(code);
    setRevision((r) => r + 1);
  }, []);

  const value = useMemo<LanguageContextValue>(
    () => ({
      language,
      setLanguage,
      t,
      availableLanguages: [...BUILTIN_LANGUAGES, ...customLanguages],
      importLanguage,
      isLoading,
    }),
    [language, setLanguage, t, customLanguages, importLanguage, isLoading],
  );

  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}
