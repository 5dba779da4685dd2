// Shared by both backends: the current repository folder kept in session storage, and the
// user-info of a typed address taken out before the address reaches git.

export const REPO_DIR_STORAGE = 'git_repo_dir';

export function readStoredRepoDir(): string | null {
  try {
    return sessionStorage.getItem(REPO_DIR_STORAGE) || null;
  } catch {
    return null;
  }
}

export function storeRepoDir(dir: string | null): void {
  try {
    if (dir === null) sessionStorage.removeItem(REPO_DIR_STORAGE);
    else sessionStorage.setItem(REPO_DIR_STORAGE, dir);
  } catch {
    // Storage refused (private mode): the folder stays current for this page only.
  }
}

/**
 * "https://user:secret@host/x.git" -> the address without user-info, and the user and password.
 * An address with a user name only ("ssh://git@host/x") stays as it is.
 */
export function splitUserInfo(url: string): { url: string; username?: string; password?: string } {
  const m = /^([a-z][a-z0-9+.-]*:\/\/)([^/\s@]*)@(.*)$/i.exec(url);
  if (!m || !m[2].includes(':')) return { url };
  const [user, ...rest] = m[2].split(':');
  const decode = (s: string) => {
    try {
      return decodeURIComponent(s);
    } catch {
      return s;
    }
  };
  return { url: m[1] + m[3], username: decode(user), password: decode(rest.join(':')) };
}
