// The git dialogs' kinds and payloads, added to the application's dialog table.
import type { GitCommitInfo } from './types';

declare module '../app/dialogs' {
  interface DialogPayloads {
    'git-clone': undefined;
    'git-files': { files: string[]; repoPath: string };
    'git-credentials': { isSetup: boolean; initialUsername?: string; initialToken?: string };
    'git-master-password': { isSetup: boolean };
    'git-commit': { modifiedFiles: string[] };
    'git-history': { commits: GitCommitInfo[]; repoPath: string };
  }
}

export {};
