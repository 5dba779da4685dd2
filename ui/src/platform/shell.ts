import { invokePlugin } from './bridge';

export interface CommandOutput {
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

/** Opens an http(s), mailto or tel address with the system opener. */
export const openUrl = (path: string) => invokePlugin<null>('shell', 'open', { path });

/**
 * Runs a scoped program (only "git") with an argument vector in a working folder. A git clone
 * first asks the user in a native question, in the interface language of the code `language`.
 */
export const execute = (
  program: string,
  args: string[],
  options: { cwd?: string; env?: Record<string, string>; streamId?: string; language?: string } = {},
) => invokePlugin<CommandOutput>('shell', 'execute', { program, args, options });

/** The top of the repository the shell refused to run git in because the user has not trusted it; null for any other text. */
export const untrustedRepository = (text: string): string | null =>
  /git call refused: the repository "(.*)" is not trusted/.exec(text)?.[1] ?? null;

/** The shell refused to run git because the user has not trusted the repository. */
export const isUntrustedRefusal = (text: string) => untrustedRepository(text) !== null;

/**
 * The top of the repository git finds from `folder`, as the shell names it: git's own answer in a
 * trusted repository, the refusal's in one not trusted yet. Null when the folder lies in none, or
 * git cannot be run there.
 */
export async function repositoryTop(folder: string): Promise<string | null> {
  try {
    const out = await execute('git', ['rev-parse', '--show-toplevel'], { cwd: folder, env: { LC_ALL: 'C' } });
    return out.code === 0 ? out.stdout.replace(/\r?\n$/, '') || null : null;
  } catch (err) {
    return untrustedRepository(String(err));
  }
}

/** Ends a running execute that was started with this streamId (a clone the user cancels). */
export const kill = (streamId: string) => invokePlugin<null>('shell', 'kill', { streamId });
