export { LanguageProvider } from './LanguageProvider';
export { useLanguage, type LanguageContextValue, type TranslateFn } from './context';
export {
  BUILTIN_LANGUAGES,
  DEFAULT_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  CUSTOM_LANGUAGES_STORAGE_KEY,
  LANGUAGE_DATA_STORAGE_PREFIX,
  type LanguageInfo,
} from './languages';
export { ENGLISH_TABLE } from './tables';
export { lookup, translate, type TranslationTable } from './translate';
export { StrongText, splitStrong, type TextSegment } from './StrongText';
