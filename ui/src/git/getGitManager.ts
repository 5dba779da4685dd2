// Chooses the git backend once for the page: the system git in the desktop shell, the in-browser
// repository otherwise.
import { isDesktopApp } from '../platform';
import type { GitBackend } from './types';

let chosen: Promise<GitBackend> | null = null;

async function choose(): Promise<GitBackend> {
  if (isDesktopApp()) {
    const { DesktopGitManager } = await import('./desktopGitManager');
    return new DesktopGitManager();
  }
  const { gitManager } = await import('./browserGitManager');
  return gitManager;
}

export function getGitManager(): Promise<GitBackend> {
  chosen ??= choose().catch((err: unknown) => {
    chosen = null; // a later use tries again
    throw err;
  });
  return chosen;
}
