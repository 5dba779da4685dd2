// Addresses and names: the folder a clone goes to, the origin credentials are bound to, user-info
// kept out of messages, and the guard that keeps option-like text out of git's argument vector.

import { TextError } from '../i18n/textError';

const CONTROL = /[\u0000-\u001f\u007f]/;

/**
 * The repository name of a clone address: the text after the last "/" with its first ".git"
 * removed. A name that could leave or wipe the clone's parent ("", ".", "..", a "\" or a control
 * character) becomes "repo".
 */
export function repoNameFromUrl(url: string): string {
  const name = url.slice(url.lastIndexOf('/') + 1).replace('.git', '');
  if (name === '' || name === '.' || name === '..' || name.includes('\\') || CONTROL.test(name)) return 'repo';
  return name;
}

const DEFAULT_PORTS: Record<string, string> = { 'http:': '80', 'https:': '443', 'ssh:': '22', 'git:': '9418' };

/**
 * The origin of a remote address, "scheme://host[:port]" in lower case with the scheme's default
 * port left out; scp-like "user@host:path" counts as ssh. Null when it cannot be read.
 */
export function urlOrigin(url: string | null | undefined): string | null {
  if (!url) return null;
  const scp = /^(?:[^@/\s]+@)?([^:/\s]+):(?!\/\/)/.exec(url);
  if (scp && !/^[a-z][a-z0-9+.-]*:\/\//i.test(url)) return `ssh://${scp[1].toLowerCase()}`;
  try {
    const u = new URL(url);
    if (!u.host) return null;
    const port = u.port && u.port !== DEFAULT_PORTS[u.protocol] ? `:${u.port}` : '';
    return `${u.protocol}//${u.hostname.toLowerCase()}${port}`;
  } catch {
    return null;
  }
}

/** Removes "user:password@" from every address in a text (messages, toasts, logs). */
export function stripUserInfo(text: string): string {
  return text.replace(/([a-z][a-z0-9+.-]*:\/\/)[^/\s@]*@/gi, '$1');
}

/** Refuses a URL, path or ref that git could read as an option. */
const OPTION_LIKE = {
  'repository URL': 'safeguards.git_option_like_url',
  'target folder': 'safeguards.git_option_like_folder',
  branch: 'safeguards.git_option_like_branch',
  path: 'safeguards.git_option_like_path',
} as const;

export function refuseOptionLike(value: string, what: keyof typeof OPTION_LIKE): void {
  if (value.startsWith('-')) throw new TextError(OPTION_LIKE[what], { value });
}

/** What a git failure message says, in git's words or in the git library's. */
export function isAuthFailure(message: string): boolean {
  return /\b401\b|authentication|could not read (username|password)|invalid username or password/i.test(message);
}

/** A push the remote refused because it has commits the local branch lacks. */
export function isPushRejected(message: string): boolean {
  return /\[rejected\]|Updates were rejected|not a simple fast-forward|Push rejected|non-fast-forward/.test(message);
}
