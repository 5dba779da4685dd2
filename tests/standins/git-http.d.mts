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
