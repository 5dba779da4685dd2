export interface GitStandIn {
  port: number;
  /** http://127.0.0.1:<port> */
  origin: string;
  /** The clone address of a repository below the served root, e.g. url('project.git'). */
  url(repo: string): string;
  stop(): Promise<void>;
}

export function startGitServer(options: {
  root: string;
  user?: string;
  password?: string;
  /** "all": every request needs the password; "push": only pushes do. */
  mode?: 'all' | 'push';
  timeoutMs?: number;
}): Promise<GitStandIn>;

/** Runs the system git with `home` as HOME; the standard output, or an error on failure. */
export function runGit(home: string, cwd: string, ...args: string[]): string;
/** Commits files (path -> text) to "main" of a bare repository. */
export function commitFiles(home: string, bare: string, files: Record<string, string>, message?: string): void;
/** A bare repository root/name whose "main" holds one commit of the files; its path. */
export function seedBareRepository(
  home: string,
  root: string,
  name: string,
  files?: Record<string, string>,
  message?: string,
): string;
