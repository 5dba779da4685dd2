// Failures raised far from any screen whose text the user reads in the interface language: the
// error carries the key and values of its text, its message is the English (for the console and
// usage reports), and the screen that shows it looks the key up.
import english from '../locales/en.json';
import { messageOf } from '../platform/errors';
import { fillParams, lookup } from './translate';

export type TextParams = Record<string, string | number>;
/** Looks a key up in the interface language and fills its placeholders. */
export type TextOf = (key: string, params?: TextParams) => string;

/** The English text of a key, for the console and for callers that have no interface language at hand. */
export const englishText: TextOf = (key, params) => fillParams(lookup(english, key) ?? key, params);

export class TextError extends Error {
  constructor(
    readonly key: string,
    readonly params: TextParams = {},
    options?: ErrorOptions,
  ) {
    super(englishText(key, params), options);
    this.name = 'TextError';
  }

  /** The text in the language `text` looks keys up in. */
  shown(text: TextOf): string {
    return text(this.key, this.params);
  }
}

/** What the user reads of a failure: a {@link TextError} in the interface language, anything else as it says. */
export const shownText = (text: TextOf, error: unknown, fallback?: string): string =>
  error instanceof TextError ? error.shown(text) : messageOf(error, fallback);

/** The keyed error `error` is, or the one it wraps (a service's error around it keeps it as its cause). */
export const keyedError = (error: unknown): TextError | null => {
  if (error instanceof TextError) return error;
  const cause = (error as { cause?: unknown } | null)?.cause;
  return cause instanceof TextError ? cause : null;
};
