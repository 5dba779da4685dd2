// Error reports may quote addresses, file names and people. Before a message leaves the
// machine, the personal parts are replaced: the user-info, query and fragment of URLs,
// file-system paths and e-mail addresses.

export const REDACTED = '[redacted]';
export const REDACTED_PATH = '[path]';
export const REDACTED_EMAIL = '[email]';

const URL_PATTERN = /\b[a-zA-Z][a-zA-Z0-9+.-]*:\/\/[^\s"'<>`]+/g;
const EMAIL_PATTERN = /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g;
// Drive-letter and UNC paths; inner folder names may hold blanks, the last part may not.
const WINDOWS_PATH = /(?:\b[A-Za-z]:|\\\\[^\s\\/:*?"<>|]+)[\\/](?:[^\\/:*?"<>|\r\n]+[\\/])*[^\\/:*?"<>|\s]*/g;
// Absolute, home-relative and dot-relative POSIX paths that are not part of a word. Folder
// names may hold single blanks ("My Notes/"), as long as no word after a blank starts another
// path; the last part may not.
const POSIX_PATH =
  /(?<![\w.~\-/\\])(?:~|\.{1,2})?\/(?:[^\s/:"'<>`]+(?: [^\s/:"'<>`.~][^\s/:"'<>`]*)*\/)*[^\s/:"'<>`]+/g;

function redactUrl(text: string): string {
  // Trailing punctuation belongs to the sentence, not to the address.
  const trail = /[.,;:!?)\]]+$/.exec(text)?.[0] ?? '';
  const address = trail ? text.slice(0, -trail.length) : text;
  try {
    const url = new URL(address);
    if (url.protocol === 'file:') return REDACTED_PATH + trail;
    const userInfo = url.username || url.password ? `${REDACTED}@` : '';
    const query = url.search ? `?${REDACTED}` : '';
    const fragment = url.hash ? `#${REDACTED}` : '';
    const path = url.pathname.replace(EMAIL_PATTERN, REDACTED_EMAIL);
    return `${url.protocol}//${userInfo}${url.host}${path}${query}${fragment}${trail}`;
  } catch {
    // Not a parsable address: cut everything from the first "@", "?" or "#" on.
    const cut = address.search(/[@?#]/);
    return (cut >= 0 ? `${address.slice(0, cut)}${REDACTED}` : address) + trail;
  }
}

function redactText(text: string): string {
  return text
    .replace(EMAIL_PATTERN, REDACTED_EMAIL)
    .replace(WINDOWS_PATH, REDACTED_PATH)
    .replace(POSIX_PATH, REDACTED_PATH);
}

/** The message with URLs, paths and e-mail addresses made anonymous; other text unchanged. */
export function redactMessage(message: string): string {
  let out = '';
  let last = 0;
  for (const match of message.matchAll(URL_PATTERN)) {
    out += redactText(message.slice(last, match.index)) + redactUrl(match[0]);
    last = match.index + match[0].length;
  }
  return out + redactText(message.slice(last));
}
