// Tagged console loggers. Their output is off unless a debug build sets VITE_RIZU_LOGGING=true;
// messages that must always reach the console are written there directly by their callers.

export interface Logger {
  log(...values: unknown[]): void;
  warn(...values: unknown[]): void;
  error(...values: unknown[]): void;
}

export function isLoggingEnabled(): boolean {
  return import.meta.env.VITE_RIZU_LOGGING === 'true';
}

export function createLogger(tag: string): Logger {
  const prefix = `[${tag}]`;
  const channel =
    (name: keyof Logger) =>
    (...values: unknown[]): void => {
      if (isLoggingEnabled()) console[name](prefix, ...values);
    };
  return { log: channel('log'), warn: channel('warn'), error: channel('error') };
}
