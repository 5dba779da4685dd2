// What the git feature does for the open and save commands: Save of a repository file (write and
// stage), pointing the backend at a repository a file was opened from, and the status bar's
// refresh. Registered in register.ts; loads with the git chunk.
import type { AppStore, Saver } from '../app';
import type { FolderHandle } from '../document';
import { createLogger } from '../platform';
import { getGitManager } from './getGitManager';
import { UNKNOWN_STATUS } from './gitState';
import { gitRuntimeFor } from './runtime';
import type { GitBackend } from './types';

const log = createLogger('App', { always: true });

/** The page's backend, attached to this store's git state once it is chosen. */
export async function backendOf(store: AppStore): Promise<GitBackend> {
  const { git, flows } = gitRuntimeFor(store);
  const attached = git.getState().backend;
  if (attached) return attached;
  const chosen = await getGitManager();
  if (!git.getState().backend) flows.attachBackend(chosen);
  return git.getState().backend ?? chosen;
}

export const repositorySaver: Saver = {
  async save(store) {
    await backendOf(store);
    await gitRuntimeFor(store).flows.saveAndStage();
  },
};

/** A folder picked in the browser is copied into the in-browser repository; failing that, it is used in place. */
export async function repositoryOpened(store: AppStore, { dir, handle }: { dir: string; handle?: FolderHandle }): Promise<void> {
  const b = await backendOf(store);
  if (!handle) {
    b.setRepoDir(dir);
    return;
  }
  try {
    if (handle.kind !== 'directory' || !b.openRepoFromHandle) throw new Error('This git backend cannot load a folder');
    await b.openRepoFromHandle(handle, dir);
  } catch (err) {
    log.error('Failed to load repository from folder:', err);
    b.setRepoDir(dir);
    if (handle.kind === 'directory') b.setDirHandle?.(handle);
  }
}

/** No repository is active: the backend points at none, so no tile acts on the one before. */
export async function repositoryClosed(store: AppStore): Promise<void> {
  (await backendOf(store)).setRepoDir(null);
}

export async function repositoryStatus(store: AppStore, change: 'refresh' | 'reset'): Promise<void> {
  const { flows } = gitRuntimeFor(store);
  if (change === 'reset') {
    // Not known until read again; a repository that is not trusted stays so.
    const { git } = gitRuntimeFor(store);
    if (git.getState().status.status !== 'untrusted') flows.setStatus(UNKNOWN_STATUS);
    return;
  }
  await backendOf(store);
  await flows.refreshGitStatus();
}
