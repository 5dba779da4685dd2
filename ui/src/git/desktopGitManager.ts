// The desktop git backend: the system `git` run through the shell service with an argument vector
// (never a command shell), standard input closed, no terminal prompts, C locale messages and
// fsmonitor off. Stored credentials reach git through the environment, answered by the shell's
// askpass helper for the one origin they are bound to; they never appear in argv, URLs or logs.
// The shell runs git only in a repository the user trusts; the calls that only look (status,
// branch, remotes, history) and the fetch also leave the index alone and run no hook, so only
// what the user asks for (add, commit, pull, push) runs the repository's hooks, as git does.
import { dialog, listen, messageOf, shell } from '../platform';
import { TextError } from '../i18n/textError';
import { DesktopFileHandler } from '../files';
import { createLogger } from '../platform';
import { gitCredentialStore } from './credentialVault';
import { LOG_FORMAT, parseLog, parsePorcelainStatus } from './parsers';
import { REPO_DIR_STORAGE, readStoredRepoDir, splitUserInfo, storeRepoDir } from './repoDir';
import {
  CloneCancelledError,
  CloneFolderError,
  GitIdentityMissingError,
  isCloneRefusedByUser,
  isTypedFolderRefusal,
  isIdentityFailure,
  type CloneControl,
  type CloneProgress,
  type CommitIdentity,
  type GitBackend,
  type GitCloneOptions,
  type GitCommitInfo,
  type GitCredentials,
  type GitStatus,
} from './types';
import { refuseOptionLike, repoNameFromUrl, stripUserInfo, urlOrigin } from './urls';

const logger = createLogger('DesktopGitManager');
const GLOBAL_OPTIONS = ['-c', 'core.fsmonitor=false'];
/** For the calls that only look or fetch: no optional index write, no hook. */
const QUIET_OPTIONS = ['--no-optional-locks', '-c', 'core.hooksPath=/dev/null'];
const BASE_ENV = { GIT_TERMINAL_PROMPT: '0', LC_ALL: 'C' };
export const DEFAULT_DESKTOP_EXTENSIONS = ['.md', '.markdown', '.txt'];

/** A failure's text without any user information an address in it carried. */
const safeMessage = (err: unknown) => stripUserInfo(messageOf(err));

function wrap(prefix: string, err: unknown): Error {
  return new Error(`${prefix}: ${safeMessage(err)}`);
}

/** The clone failure in the user's words, first match wins. */
export function cloneFailureText(message: string): string {
  if (/Authentication failed|\b401\b|could not read Username|could not read Password/.test(message))
    return 'Authentication failed: This repository requires credentials. Please set up Git credentials first.';
  if (/Repository not found|\b404\b/.test(message))
    return 'Repository not found: Check that the URL is correct and the repository exists.';
  if (message.includes('Permission denied')) return 'Permission denied: You may not have access to this repository.';
  return message || 'Unknown error';
}

/** The last phase and percent in a chunk of git's progress output ("Receiving objects:  42% (…)"). */
export function parseProgress(text: string): CloneProgress | null {
  let found: CloneProgress | null = null;
  for (const part of text.split(/[\r\n]+/)) {
    const m = /^(?:remote: )?([A-Za-z][A-Za-z ]*?):\s+(\d{1,3})%/.exec(part.trim());
    if (m) found = { phase: m[1], percent: Math.min(100, Number(m[2])) };
    else if (/^Cloning into /.test(part.trim())) found = { phase: 'Cloning' };
  }
  return found;
}

export class DesktopGitManager implements GitBackend {
  readonly kind = 'desktop' as const;
  private repoDir: string | null = readStoredRepoDir();
  private credentials: GitCredentials | null = null;

  setRepoDir(dir: string | null): void {
    this.repoDir = dir;
    storeRepoDir(dir);
  }

  getRepoDir(): string | null {
    return this.repoDir;
  }

  private needRepo(): string {
    if (!this.repoDir) throw new Error('No repository directory set');
    return this.repoDir;
  }

  /** Runs git; the outcome, or the runner's own failure (git missing, refused by the shell). */
  private run(
    args: string[],
    {
      quiet,
      ...options
    }: { cwd?: string; env?: Record<string, string>; streamId?: string; language?: string; quiet?: boolean } = {},
  ) {
    return shell.execute('git', [...(quiet ? QUIET_OPTIONS : []), ...GLOBAL_OPTIONS, ...args], {
      ...options,
      env: { ...BASE_ENV, ...options.env },
    });
  }

  /** Runs git and fails with "Git <verb> failed: <standard error>" on a non-zero exit. */
  private async runChecked(verb: string, args: string[], options: Parameters<DesktopGitManager['run']>[1] = {}) {
    const out = await this.run(args, options);
    if (out.code !== 0) throw new Error(`Git ${verb} failed: ${stripUserInfo(out.stderr.trim() || out.stdout.trim())}`);
    return out;
  }

  /**
   * The environment that hands credentials to the shell's askpass helper, when credentials are
   * held for the remote's origin. Credentials bound to no remote yet are bound to this one.
   */
  private credentialEnv(remoteUrl: string | null): Record<string, string> {
    const origin = urlOrigin(remoteUrl);
    const held = this.credentials;
    if (!held || !origin) return {};
    const bound = urlOrigin(held.remoteUrl);
    if (bound && bound !== origin) return {};
    if (!bound) this.credentials = { ...held, remoteUrl: origin };
    return { RIZU_GIT_USERNAME: held.username, RIZU_GIT_PASSWORD: held.token, RIZU_GIT_ORIGIN: origin };
  }

  async clone(url: string, targetDir: string, options: GitCloneOptions = {}, control: CloneControl = {}): Promise<void> {
    try {
      refuseOptionLike(url, 'repository URL');
      refuseOptionLike(targetDir, 'target folder');
      if (options.ref) refuseOptionLike(options.ref, 'branch');
      // A password typed into the address goes to git through the environment, not argv.
      const parts = splitUserInfo(url);
      if (parts.password !== undefined) {
        this.setCredentials({ username: parts.username ?? '', token: parts.password, remoteUrl: parts.url });
      }
      const target = `${targetDir.replace(/[\\/]+$/, '')}/${repoNameFromUrl(parts.url)}`;
      // The clone goes into a folder the user chose (Browse): a typed name of another is refused.
      if (!targetDir.startsWith('/')) throw new CloneFolderError(targetDir);
      const args = ['clone', '--progress'];
      if (options.depth) args.push('--depth', String(options.depth));
      if (options.ref) args.push('--branch', options.ref);
      args.push('--', parts.url, target);
      // The shell asks the user first, in the interface language; a "no" fetches nothing.
      const out = await this.withProgress(control, (streamId) =>
        this.run(args, { env: this.credentialEnv(parts.url), streamId, language: options.language }).catch((err) => {
          if (isCloneRefusedByUser(messageOf(err))) throw new CloneCancelledError();
          if (isTypedFolderRefusal(messageOf(err), target)) throw new CloneFolderError(targetDir);
          throw err;
        }),
      );
      if (control.signal?.aborted) throw new CloneCancelledError();
      if (out.code !== 0) throw new TextError('safeguards.git_clone_failed', { reason: stripUserInfo(out.stderr.trim()) });
      this.setRepoDir(target);
    } catch (err) {
      if (err instanceof CloneCancelledError || err instanceof CloneFolderError) throw err;
      logger.error('Clone failed:', safeMessage(err));
      throw new Error(`Failed to clone repository: ${cloneFailureText(safeMessage(err))}`);
    }
  }

  /** Streams git's progress to the caller and ends the process when the caller aborts. */
  private async withProgress<T>(control: CloneControl, start: (streamId: string) => Promise<T>): Promise<T> {
    const streamId = `clone-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
    let unlisten: (() => void) | undefined;
    if (control.onProgress) {
      control.onProgress({ phase: 'Cloning' });
      try {
        unlisten = await listen<{ id: string; text: string }>('git-output', ({ payload }) => {
          if (payload?.id !== streamId) return;
          const p = parseProgress(String(payload.text ?? ''));
          if (p) control.onProgress?.(p);
        });
      } catch {
        unlisten = undefined;
      }
    }
    const onAbort = () => {
      shell.kill(streamId).catch((err) => {
        // A shell without the kill command: the clone goes on, and the status bar says so.
        logger.warn('The clone could not be stopped:', safeMessage(err));
        control.onProgress?.({ phase: 'Cloning (cannot be stopped)' });
      });
    };
    control.signal?.addEventListener('abort', onAbort, { once: true });
    try {
      if (control.signal?.aborted) throw new CloneCancelledError();
      return await start(streamId);
    } finally {
      control.signal?.removeEventListener('abort', onAbort);
      unlisten?.();
    }
  }

  async getRepoFiles(extensions: string[] = DEFAULT_DESKTOP_EXTENSIONS): Promise<string[]> {
    const dir = this.needRepo();
    try {
      const files = await DesktopFileHandler.readDirectory(dir);
      return files.filter((f) => extensions.some((e) => f.toLowerCase().endsWith(e)));
    } catch (err) {
      throw wrap('Failed to get repository files', err);
    }
  }

  private absolute(path: string): string {
    const dir = this.needRepo();
    return path.startsWith('/') ? path : `${dir}/${path}`.replace(/\/+/g, '/');
  }

  async readFile(path: string): Promise<string> {
    const full = this.absolute(path);
    try {
      const text = await DesktopFileHandler.readFileContent(full);
      if (text === null) throw new Error('File not found or could not be read');
      return text;
    } catch (err) {
      throw wrap('Failed to read file', err);
    }
  }

  async writeFile(path: string, content: string): Promise<void> {
    const full = this.absolute(path);
    try {
      if (!(await DesktopFileHandler.writeDesktopFile(full, content))) throw new Error('Failed to write file');
    } catch (err) {
      throw wrap('Failed to write file', err);
    }
  }

  async add(path: string): Promise<void> {
    const cwd = this.needRepo();
    try {
      refuseOptionLike(path, 'path');
      await this.runChecked('add', ['add', '--', path], { cwd });
    } catch (err) {
      throw wrap('Failed to add file', err);
    }
  }

  /**
   * Commits what is staged. An author given here is also the committer (a machine without a git
   * identity cannot commit otherwise); without one, and without an identity in git's settings,
   * the commit fails with a {@link GitIdentityMissingError}.
   */
  async commit(message: string, author?: CommitIdentity): Promise<string> {
    const cwd = this.needRepo();
    try {
      const identity = author ? ['-c', `user.name=${author.name}`, '-c', `user.email=${author.email}`] : [];
      const args = [...identity, 'commit', '-m', message];
      if (author) args.push('--author', `${author.name} <${author.email}>`);
      const out = await this.runChecked('commit', args, { cwd });
      return out.stdout.trim();
    } catch (err) {
      if (isIdentityFailure(safeMessage(err))) throw new GitIdentityMissingError();
      throw wrap('Failed to commit changes', err);
    }
  }

  async knownIdentity(): Promise<CommitIdentity | null> {
    if (!this.repoDir) return null;
    const cwd = this.repoDir;
    try {
      // `config --get` answers 1 for a setting nobody set; any other failure means git was not asked.
      const read = async (key: string) => {
        const out = await this.run(['config', '--get', key], { cwd, quiet: true });
        if (out.code !== 0 && out.code !== 1) throw new Error(out.stderr.trim() || `git config ${key} failed`);
        return out.code === 0 ? out.stdout.trim() : '';
      };
      return { name: await read('user.name'), email: await read('user.email') };
    } catch (err) {
      logger.warn('Cannot read the commit identity:', safeMessage(err));
      return null;
    }
  }

  /** Names of the repository's remotes; empty on any failure. */
  async getRemotes(): Promise<string[]> {
    if (!this.repoDir) return [];
    try {
      const out = await this.run(['remote'], { cwd: this.repoDir, quiet: true });
      if (out.code !== 0) return [];
      return out.stdout
        .trim()
        .split(/\r?\n/)
        .map((l) => l.trim())
        .filter(Boolean);
    } catch (err) {
      logger.warn('Failed to list remotes:', safeMessage(err));
      return [];
    }
  }

  async hasRemote(): Promise<boolean> {
    return (await this.getRemotes()).length > 0;
  }

  async getRemoteUrl(): Promise<string | null> {
    if (!this.repoDir) return null;
    try {
      const out = await this.run(['remote', 'get-url', 'origin'], { cwd: this.repoDir, quiet: true });
      return out.code === 0 ? out.stdout.trim() || null : null;
    } catch {
      return null;
    }
  }

  /** The checked-out branch, or null when HEAD is detached (or git cannot tell). */
  private async branchOrNull(cwd: string): Promise<string | null> {
    try {
      const first = await this.run(['branch', '--show-current'], { cwd, quiet: true });
      if (first.code === 0 && first.stdout.trim()) return first.stdout.trim();
      if (first.code !== 0) logger.warn('Git branch failed:', first.stderr.trim());
      const second = await this.run(['rev-parse', '--abbrev-ref', 'HEAD'], { cwd, quiet: true });
      const name = second.stdout.trim();
      return second.code === 0 && name && name !== 'HEAD' ? name : null;
    } catch (err) {
      logger.warn('Failed to get current branch:', safeMessage(err));
      return null;
    }
  }

  /** The branch for display: a detached HEAD shows as "main". */
  async getCurrentBranch(): Promise<string> {
    return (await this.branchOrNull(this.needRepo())) ?? 'main';
  }

  /** Push and pull act on a real branch only. */
  private async syncTarget(cwd: string, verb: 'push' | 'pull' | 'fetch'): Promise<string[]> {
    const hasOrigin = (await this.getRemotes()).includes('origin');
    if (verb === 'fetch') return hasOrigin ? ['origin'] : [];
    const branch = await this.branchOrNull(cwd);
    if (!branch) throw new TextError(`safeguards.git_detached_${verb}`);
    refuseOptionLike(branch, 'branch');
    return hasOrigin ? ['origin', branch] : [];
  }

  private async network(verb: 'push' | 'pull' | 'fetch', prefix: string): Promise<void> {
    const cwd = this.needRepo();
    try {
      const target = await this.syncTarget(cwd, verb);
      const env = this.credentialEnv(await this.getRemoteUrl());
      // A pull after a rejected push meets divergent branches; git then merges, as the browser
      // backend does, instead of stopping to ask how to reconcile them.
      const mode = verb === 'pull' ? ['--no-rebase'] : [];
      await this.runChecked(verb, [verb, ...mode, ...target], { cwd, env, quiet: verb === 'fetch' });
    } catch (err) {
      throw wrap(prefix, err);
    }
  }

  push(): Promise<void> {
    return this.network('push', 'Failed to push changes');
  }

  pull(): Promise<void> {
    return this.network('pull', 'Failed to pull changes');
  }

  fetch(): Promise<void> {
    return this.network('fetch', 'Failed to fetch updates');
  }

  async status(): Promise<GitStatus> {
    const cwd = this.needRepo();
    try {
      const out = await this.runChecked('status', ['status', '--porcelain'], { cwd, quiet: true });
      return parsePorcelainStatus(out.stdout);
    } catch (err) {
      throw wrap('Failed to get status', err);
    }
  }

  async log(count = 10): Promise<GitCommitInfo[]> {
    const cwd = this.needRepo();
    try {
      // Signatures are not shown, so no verifying program runs for them.
      const args = ['log', '--no-show-signature', `--max-count=${Math.max(1, Math.floor(count))}`, LOG_FORMAT];
      const out = await this.runChecked('log', args, { cwd, quiet: true });
      return parseLog(out.stdout);
    } catch (err) {
      throw wrap('Failed to get commit log', err);
    }
  }

  /** Asks the user, natively, whether to trust the repository; true once it is trusted. */
  async trustRepository(language?: string): Promise<boolean> {
    return dialog.trustRepository(this.needRepo(), language);
  }

  setCredentials(credentials: GitCredentials): void {
    this.credentials = { ...credentials };
  }

  clearCredentials(): void {
    this.credentials = null;
  }

  /**
   * Takes the stored credentials for the repository's remote out of the unlocked store. Without
   * any, git's own credential handling still applies, so the answer stays true.
   */
  async loadStoredCredentials(remoteUrl?: string): Promise<boolean> {
    if (!gitCredentialStore.isUnlocked()) return true;
    try {
      const remote = remoteUrl ?? (await this.getRemoteUrl());
      if (!remote) return true;
      const found = await gitCredentialStore.getCredentials(remote);
      if (found) this.credentials = found;
    } catch (err) {
      logger.warn('Failed to load credentials:', safeMessage(err));
    }
    return true;
  }
}

export { REPO_DIR_STORAGE };
