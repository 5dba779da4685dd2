// The text of a failure, whatever was thrown: an error's (or error-like record's) message, a
// thrown text as it is, anything else as text. With a fallback, an empty text gives the fallback.
export function messageOf(error: unknown, fallback?: string): string {
  let text: string;
  if (typeof error === 'string') text = error;
  else if (hasMessage(error)) text = error.message;
  else text = fallback === undefined ? String(error ?? '') : '';
  return text || (fallback ?? '');
}

function hasMessage(value: unknown): value is { message: string } {
  return !!value && typeof value === 'object' && typeof (value as { message?: unknown }).message === 'string';
}

/**
 * "<prefix>: <message>", or the message alone when it already begins with the prefix: a failure
 * passed up from a layer that said the same words is told once.
 */
export function prefixed(prefix: string, message: string): string {
  return message.startsWith(prefix) ? message : `${prefix}: ${message}`;
}
