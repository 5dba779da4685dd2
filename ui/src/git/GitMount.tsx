// Mounted for the life of the page: chooses the git backend, keeps the status bar fresh when the
// active repository changes and polls every 30 s.
import { useEffect } from 'react';
import { useAppState, useAppStore } from '../app';
import { UNKNOWN_STATUS } from './gitState';
import { backendOf } from './plug';
import { gitRuntimeFor, useGitState } from './runtime';

export const POLL_MS = 30_000;

export default function GitMount() {
  const app = useAppStore();
  const { flows } = gitRuntimeFor(app);
  const { isGitRepo, repoPath } = useAppState((s) => ({ isGitRepo: s.file.isGitRepo, repoPath: s.file.repoPath }));
  const backend = useGitState((s) => s.backend);

  useEffect(() => {
    void backendOf(app);
  }, [app]);

  // Another repository: nothing is shown of it until its status is read.
  useEffect(() => {
    flows.setStatus(UNKNOWN_STATUS);
    if (isGitRepo && repoPath && backend) void flows.refreshGitStatus();
  }, [flows, isGitRepo, repoPath, backend]);

  useEffect(() => {
    if (!isGitRepo || !repoPath || !backend) return;
    const id = setInterval(() => void flows.poll(), POLL_MS);
    return () => clearInterval(id);
  }, [flows, isGitRepo, repoPath, backend]);

  return null;
}
