// The built-in tables. English is bundled with the interface because every lookup falls back
// to it; each other language is a chunk of its own, loaded when it is chosen.
import english from '../locales/en.json';
import { BUILTIN_LANGUAGES } from './languages';
import type { TranslationTable } from './translate';

export const ENGLISH_TABLE: TranslationTable = english;

const lazyTables = import.meta.glob<TranslationTable>(['../locales/*.json', '!../locales/en.json'], {
  import: 'default',
});

const loaders = new Map<string, () => Promise<TranslationTable>>(
  BUILTIN_LANGUAGES.map(({ code }) => [
    code,
    code === 'en'
      ? async () => english
      : (lazyTables[`../locales/${code}.json`] ??
        (() => Promise.reject(new Error(`no built-in table for ${code}`)))),
  ]),
);

export function isBuiltinLanguage(code: string): boolean {
  return loaders.has(code);
}

/** Loads the built-in table of `code`; rejects for a code that is not built in. */
export function loadBuiltinTable(code: string): Promise<TranslationTable> {
  const load = loaders.get(code);
  return load ? load() : Promise.reject(new Error(`no built-in table for ${code}`));
}
