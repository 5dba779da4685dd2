// Tagged console loggers. Ordinary loggers write only when a debug build sets
// VITE_RIZU_LOGGING=true; a logger made with `always` writes in every build (failures the user
// or a tester needs to see, and the start-up messages of the root). Nothing else in the interface
// calls the console directly.

export interface Logger {
  log(...values: unknown[]): void;
  warn(...values: unknown[]): void;
  error(...values: unknown[]): void;
  info(...values: unknown[]): void;
}

export interface LoggerOptions {
  /** Write even while the logging switch is off. */
  always?: boolean;
}

export function isLoggingEnabled(): boolean {
  return import.meta.env?.VITE_RIZU_LOGGING === 'true';
}

/**
 * A logger whose lines start with "[tag]"; with an empty tag the caller's values are written
 * alone.
 */
export function createLogger(tag: string, options: LoggerOptions = {}): Logger {
  const prefix = tag ? [`[${tag}]`] : [];
  const channel =
    (name: keyof Logger) =>
    (...values: unknown[]): void => {
      if (options.always || isLoggingEnabled()) console[name](...prefix, ...values);
    };
  return { log: channel('log'), warn: channel('warn'), error: channel('error'), info: channel('info') };
}
