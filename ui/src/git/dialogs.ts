// The git dialogs' kinds and payloads, added to the application's dialog table.
import type { CommitIdentity, GitCommitInfo } from './types';

declare module '../app/dialogs' {
  interface DialogPayloads {
    'git-clone': undefined;
    'git-files': { files: string[]; repoPath: string };
    'git-credentials': { isSetup: boolean; initialUsername?: string; initialToken?: string };
    'git-master-password': { isSetup: boolean };
    /** `identity`: git knows no author, so the dialog asks for one, starting from what git knows. */
    'git-commit': { modifiedFiles: string[]; identity?: CommitIdentity };
    'git-history': { commits: GitCommitInfo[]; repoPath: string };
  }
}

export {};
