// The selectable languages and the local-storage keys of the language settings.

export interface LanguageInfo {
  code: string;
  name: string;
  label: string;
  /** Present and true only for languages the user imported. */
  isCustom?: true;
}

export const BUILTIN_LANGUAGES: readonly LanguageInfo[] = Object.freeze([
  { code: 'en', name: 'English', label: 'English (EN)' },
  { code: 'pt-br', name: 'Portuguese (BR)', label: 'Portuguese (BR)' },
  { code: 'de', name: 'German', label: 'German (DE)' },
  { code: 'nl', name: 'Dutch', label: 'Dutch (NL)' },
  { code: 'pl', name: 'Polish', label: 'Polish (PL)' },
  { code: 'es', name: 'Spanish', label: 'Spanish (ES)' },
]);

export const DEFAULT_LANGUAGE = 'en';

export const LANGUAGE_STORAGE_KEY = 'rizurazede-language';
export const CUSTOM_LANGUAGES_STORAGE_KEY = 'rizurazede-custom-languages';
export const LANGUAGE_DATA_STORAGE_PREFIX = 'rizurazede-lang-data-';

export function customLanguageRecord(code: string, name: string): LanguageInfo {
  return { code, name, label: `${name} (${code.toUpperCase()})`, isCustom: true };
}
