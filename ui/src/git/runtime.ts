// One git state and one set of flows per application store, shared by the mount, the status bar
// and the dialogs.
import { useStore } from 'zustand';
import { useAppStore, type AppStore } from '../app';
import { gitCredentialStore } from './credentialVault';
import { createGitFlows, type GitFlowDeps, type GitFlows } from './flows';
import { createGitStore, type GitStore, type GitUiState } from './gitState';

interface Runtime {
  git: GitStore;
  flows: GitFlows;
}

const runtimes = new WeakMap<object, Runtime>();

export function gitRuntimeFor(app: AppStore, deps: Partial<GitFlowDeps> = {}): Runtime {
  let r = runtimes.get(app);
  if (!r) {
    const git = createGitStore(gitCredentialStore.hasCredentials());
    r = { git, flows: createGitFlows({ app, git, ...deps }) };
    runtimes.set(app, r);
  }
  return r;
}

export const useGitRuntime = () => gitRuntimeFor(useAppStore());
export const useGitFlows = () => useGitRuntime().flows;
export function useGitState<T>(selector: (s: GitUiState) => T): T {
  return useStore(useGitRuntime().git, selector);
}
