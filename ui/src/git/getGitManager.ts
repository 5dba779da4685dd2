// Chooses the git backend once, when the root mounts: the system git in the desktop shell, the
// in-browser repository otherwise.
import { isDesktopApp } from '../platform';
import type { GitBackend } from './types';

export async function getGitManager(): Promise<GitBackend> {
  if (isDesktopApp()) {
    const { DesktopGitManager } = await import('./desktopGitManager');
    return new DesktopGitManager();
  }
  const { gitManager } = await import('./browserGitManager');
  return gitManager;
}
