// Git: the backend contract, its desktop and browser managers, and the credential vault.
export type {
  CloneControl,
  CloneProgress,
  GitBackend,
  GitCloneOptions,
  GitCommitInfo,
  GitCredentials,
  GitStatus,
} from './types';
export { CloneCancelledError } from './types';
export { getGitManager } from './getGitManager';
export { gitCredentialStore, GitCredentialStore } from './credentialVault';
export { getCorsProxy, setCorsProxy, grantProxyConsent, hasProxyConsent, ProxyConsentError } from './proxySettings';
export { repoNameFromUrl, stripUserInfo, urlOrigin, isAuthFailure, isPushRejected } from './urls';
export { register } from './register';
// The page's git state and flows (the active backend, the status bar's state), for other features.
export { gitRuntimeFor, useGitFlows, useGitState } from './runtime';
export type { GitStatusState, GitUiState } from './gitState';
