import { invokePlugin } from './bridge';

export interface CommandOutput {
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

/** Opens an http(s), mailto or tel address with the system opener. */
export const openUrl = (path: string) => invokePlugin<null>('shell', 'open', { path });

/** Runs a scoped program (only "git") with an argument vector in a working folder. */
export const execute = (
  program: string,
  args: string[],
  options: { cwd?: string; env?: Record<string, string>; streamId?: string } = {},
) => invokePlugin<CommandOutput>('shell', 'execute', { program, args, options });

/** The shell refused to run git because the user has not trusted the repository. */
export const isUntrustedRefusal = (text: string) => /git call refused: the repository ".*" is not trusted/.test(text);

/** Ends a running execute that was started with this streamId (a clone the user cancels). */
export const kill = (streamId: string) => invokePlugin<null>('shell', 'kill', { streamId });
