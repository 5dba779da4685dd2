// Mounted for the life of the page: chooses the git backend, plugs the git handlers into the file
// flows, keeps the status bar fresh when the active repository changes and polls every 30 s.
import { useEffect } from 'react';
import { useAppState, useAppStore } from '../app';
import { setFileFlowIntegrations, type FileFlowGitManager, type GitStatusLike } from '../files';
import { getGitManager } from './getGitManager';
import type { GitStatusKind } from './gitState';
import { gitRuntimeFor, useGitState } from './runtime';
import type { GitBackend } from './types';

export const POLL_MS = 30_000;

/** The backend as the file flows use it. */
function forFileFlows(b: GitBackend): FileFlowGitManager {
  return {
    add: (path) => b.add(path),
    setRepoDir: (dir) => b.setRepoDir(dir),
    setDirHandle: (handle) => {
      if (handle.kind === 'directory') b.setDirHandle?.(handle);
    },
    openRepoFromHandle: async (handle, dir) => {
      if (handle.kind !== 'directory' || !b.openRepoFromHandle) throw new Error('This git backend cannot load a folder');
      await b.openRepoFromHandle(handle, dir);
    },
  };
}

export default function GitMount() {
  const app = useAppStore();
  const { flows } = gitRuntimeFor(app);
  const { isGitRepo, repoPath } = useAppState((s) => ({ isGitRepo: s.file.isGitRepo, repoPath: s.file.repoPath }));
  const backend = useGitState((s) => s.backend);

  useEffect(() => {
    let live = true;
    void getGitManager().then((b) => {
      if (!live) return;
      flows.attachBackend(b);
      setFileFlowIntegrations({
        gitManager: forFileFlows(b),
        refreshGitStatus: flows.refreshGitStatus,
        setGitStatus: (s: GitStatusLike) =>
          flows.setStatus({ branch: s.branch, modifiedCount: s.modifiedCount, status: s.status as GitStatusKind }),
        handleGitSaveAndStage: flows.saveAndStage,
      });
    });
    return () => {
      live = false;
    };
  }, [flows]);

  useEffect(() => {
    if (isGitRepo && repoPath && backend) void flows.refreshGitStatus();
  }, [flows, isGitRepo, repoPath, backend]);

  useEffect(() => {
    if (!isGitRepo || !repoPath || !backend) return;
    const id = setInterval(() => void flows.poll(), POLL_MS);
    return () => clearInterval(id);
  }, [flows, isGitRepo, repoPath, backend]);

  return null;
}
