// The browser git backend: isomorphic-git over the in-browser file system "fs" (LightningFS in
// IndexedDB), talking HTTP to the git server directly or through the CORS proxy setting. When the
// user gave it a local folder it mirrors the repository's files there.
import { createLogger, messageOf } from '../platform';
import { TextError } from '../i18n/textError';
import { gitCredentialStore } from './credentialVault';
import * as gitPath from './gitPath';
import { emptyStatus, statusFromMatrix } from './parsers';
import { getCorsProxy, hasProxyConsent, ProxyConsentError } from './proxySettings';
import { readStoredRepoDir, splitUserInfo, storeRepoDir } from './repoDir';
import {
  CloneCancelledError,
  type CloneControl,
  type CommitIdentity,
  type GitBackend,
  type GitCloneOptions,
  type GitCommitInfo,
  type GitCredentials,
  type GitStatus,
} from './types';
import { refuseOptionLike, repoNameFromUrl, stripUserInfo, urlOrigin } from './urls';

const logger = createLogger('gitManager');
export const DEFAULT_AUTHOR = { name: 'RizuRazede User', email: 'user@rizurazede.app' };
export const DEFAULT_BROWSER_EXTENSIONS = ['.md', '.markdown'];
const OPEN_SKIP = ['.git', 'node_modules', 'dist', 'build', '.DS_Store'];

type IsoGit = typeof import('isomorphic-git');
type HttpClient = import('isomorphic-git').HttpClient;
type PromiseFs = {
  readdir(path: string): Promise<string[]>;
  stat(path: string): Promise<{ isDirectory(): boolean; isFile(): boolean }>;
  readFile(path: string, opts?: { encoding?: 'utf8' } | 'utf8'): Promise<Uint8Array | string>;
  writeFile(path: string, data: Uint8Array | string, opts?: { encoding?: 'utf8' } | 'utf8'): Promise<void>;
  mkdir(path: string): Promise<void>;
  unlink(path: string): Promise<void>;
  rmdir(path: string): Promise<void>;
};
interface Lib {
  git: IsoGit;
  http: HttpClient;
  fs: import('isomorphic-git').FsClient;
  pfs: PromiseFs;
}

export interface BrowserGitOptions {
  /** Options handed to the file system (tests pass an in-memory store as `db`). */
  fsOptions?: Record<string, unknown>;
}

/** A failure's text without any user information an address in it carried. */
const safeMessage = (err: unknown) => stripUserInfo(messageOf(err, '')) || 'Unknown error';

function errorCode(err: unknown): string | undefined {
  return (err as { code?: string } | null)?.code;
}

export class BrowserGitManager implements GitBackend {
  readonly kind = 'browser' as const;
  private repoDir: string | null = readStoredRepoDir();
  private credentials: GitCredentials | null = null;
  private dirHandle: FileSystemDirectoryHandle | null = null;
  private lib: Lib | null = null;

  constructor(private readonly options: BrowserGitOptions = {}) {}

  /** Loads the libraries and the file system on first use. */
  async initGitFileSystem(): Promise<Lib> {
    if (this.lib) return this.lib;
    const { Buffer } = await import('buffer');
    const g = globalThis as { Buffer?: unknown };
    if (!g.Buffer) g.Buffer = Buffer;
    const [{ default: LightningFS }, git, { default: http }] = await Promise.all([
      import('@isomorphic-git/lightning-fs'),
      import('isomorphic-git'),
      import('isomorphic-git/http/web'),
    ]);
    const fs = new LightningFS('fs', this.options.fsOptions as never);
    this.lib = { git, http, fs, pfs: fs.promises as unknown as PromiseFs };
    return this.lib;
  }

  setRepoDir(dir: string | null): void {
    this.repoDir = dir;
    storeRepoDir(dir);
  }

  getRepoDir(): string | null {
    return this.repoDir;
  }

  setDirHandle(handle: FileSystemDirectoryHandle): void {
    this.dirHandle = handle;
  }

  setCredentials(credentials: GitCredentials): void {
    this.credentials = { ...credentials };
  }

  clearCredentials(): void {
    this.credentials = null;
  }

  private needRepo(): string {
    if (!this.repoDir) throw new Error('No repository directory set');
    return this.repoDir;
  }

  /** The options every network call takes: the proxy setting and the credential callback. */
  private network(lib: Lib, remoteUrl: string | null, signal?: AbortSignal) {
    const proxy = getCorsProxy();
    const origin = urlOrigin(remoteUrl);
    const held = this.credentials;
    const heldOrigin = urlOrigin(held?.remoteUrl);
    if (proxy && held && (!heldOrigin || heldOrigin === origin) && !hasProxyConsent(proxy)) {
      throw new ProxyConsentError(proxy);
    }
    // Credentials are offered only to their own origin: without usable ones there is no
    // callback, so the server's 401 reaches the caller as it is.
    const usable = held && origin && (!heldOrigin || heldOrigin === origin);
    const onAuth = (url: string) => {
      const now = this.credentials;
      const asked = urlOrigin(url) ?? origin;
      const bound = urlOrigin(now?.remoteUrl);
      if (!now || !asked || (bound && bound !== asked)) return { cancel: true };
      if (proxy && !hasProxyConsent(proxy)) throw new ProxyConsentError(proxy);
      if (!bound) this.credentials = { ...now, remoteUrl: asked };
      return { username: now.username, password: now.token };
    };
    const http: HttpClient = signal
      ? {
          request: async (req) => {
            if (signal.aborted) throw new CloneCancelledError();
            const res = await lib.http.request(req);
            const body = res.body;
            if (!body) return res;
            return {
              ...res,
              body: (async function* () {
                for await (const chunk of body) {
                  if (signal.aborted) throw new CloneCancelledError();
                  yield chunk;
                }
              })(),
            };
          },
        }
      : lib.http;
    return { http, corsProxy: proxy || undefined, ...(usable ? { onAuth } : {}) };
  }

  async clone(url: string, _targetDir: string, options: GitCloneOptions = {}, control: CloneControl = {}): Promise<void> {
    const lib = await this.initGitFileSystem();
    const parts = splitUserInfo(url);
    const name = repoNameFromUrl(parts.url);
    const dir = `/${name}`;
    try {
      refuseOptionLike(parts.url, 'repository URL');
      if (options.ref) refuseOptionLike(options.ref, 'branch');
      if (parts.password !== undefined) {
        this.setCredentials({ username: parts.username ?? '', token: parts.password, remoteUrl: parts.url });
      }
      const { signal, onProgress } = control;
      const net = this.network(lib, parts.url, signal);
      await this.removeTree(lib.pfs, dir);
      await lib.git.clone({
        fs: lib.fs,
        dir,
        url: parts.url,
        singleBranch: options.singleBranch ?? true,
        depth: options.depth ?? 1,
        ...(options.ref ? { ref: options.ref } : {}),
        ...net,
        onProgress: (p) => {
          const percent = p.total ? Math.min(100, Math.round((p.loaded / p.total) * 100)) : undefined;
          onProgress?.({ phase: p.phase, percent });
        },
      });
      if (signal?.aborted) throw new CloneCancelledError();
      this.setRepoDir(dir);
      if (this.dirHandle) await this.syncToFileSystem(dir, this.dirHandle, name);
    } catch (err) {
      if (err instanceof CloneCancelledError || control.signal?.aborted) {
        await this.removeTree(lib.pfs, dir);
        throw new CloneCancelledError();
      }
      if (err instanceof ProxyConsentError) throw err;
      throw new Error(`Failed to clone repository: ${cloneFailureText(safeMessage(err))}`);
    }
  }

  /** Removes a folder and everything below it, depth first; a missing folder is fine. */
  private async removeTree(pfs: PromiseFs, dir: string): Promise<void> {
    let names: string[];
    try {
      names = await pfs.readdir(dir);
    } catch {
      return;
    }
    for (const name of names) {
      const path = gitPath.join(dir, name);
      try {
        if ((await pfs.stat(path)).isDirectory()) await this.removeTree(pfs, path);
        else await pfs.unlink(path);
      } catch (err) {
        logger.warn('Could not remove', path, safeMessage(err));
      }
    }
    try {
      await pfs.rmdir(dir);
    } catch (err) {
      logger.warn('Could not remove', dir, safeMessage(err));
    }
  }

  /** Every file below dir; `skipGit` leaves out every entry named ".git". Unreadable entries are skipped. */
  private async listFiles(pfs: PromiseFs, dir: string, skipGit: boolean): Promise<string[]> {
    const out: string[] = [];
    const walk = async (folder: string) => {
      let names: string[];
      try {
        names = await pfs.readdir(folder);
      } catch (err) {
        logger.warn('Unreadable folder', folder, safeMessage(err));
        return;
      }
      for (const name of names) {
        if (skipGit && name === '.git') continue;
        const path = gitPath.join(folder, name);
        try {
          if ((await pfs.stat(path)).isDirectory()) await walk(path);
          else out.push(path);
        } catch (err) {
          logger.warn('Unreadable entry', path, safeMessage(err));
        }
      }
    };
    await walk(dir);
    return out;
  }

  /** Mirrors a folder of the in-browser file system into the sub-folder folderName of a local folder. */
  async syncToFileSystem(sourceDir: string, handle: FileSystemDirectoryHandle, folderName: string): Promise<void> {
    const lib = await this.initGitFileSystem();
    try {
      const target = await handle.getDirectoryHandle(folderName, { create: true });
      for (const file of await this.listFiles(lib.pfs, sourceDir, false)) {
        const relative = file.slice(sourceDir.length).replace(/^\//, '');
        if (!relative) continue;
        try {
          const bytes = (await lib.pfs.readFile(file)) as Uint8Array;
          await writeIntoFolder(target, relative, bytes);
        } catch (err) {
          if ((err as { name?: string })?.name === 'NoModificationAllowedError') {
            logger.warn('Skipped read-only file', relative);
          } else {
            logger.error('Failed to mirror', relative, safeMessage(err));
          }
        }
      }
    } catch (err) {
      throw new Error(`Failed to sync files to directory: ${safeMessage(err)}`);
    }
  }

  /** The repository's own local folder: the handle itself when named like it, else its sub-folder. */
  private async repoFolder(handle: FileSystemDirectoryHandle): Promise<FileSystemDirectoryHandle> {
    const name = (this.repoDir ?? '').split('/').filter(Boolean)[0] ?? '';
    return handle.name === name ? handle : handle.getDirectoryHandle(name, { create: true });
  }

  async openRepoFromHandle(handle: FileSystemDirectoryHandle, dir: string): Promise<void> {
    const lib = await this.initGitFileSystem();
    this.setRepoDir(dir);
    this.setDirHandle(handle);
    await lib.pfs.mkdir(dir).catch(() => undefined);
    try {
      const gitFolder = await handle.getDirectoryHandle('.git');
      await lib.pfs.mkdir(`${dir}/.git`).catch((err) => {
        if (errorCode(err) !== 'EEXIST') throw err;
      });
      await this.syncDirectoryFromHandle(gitFolder, `${dir}/.git`, []);
      await this.syncDirectoryFromHandle(handle, dir, OPEN_SKIP);
    } catch (err) {
      logger.error('Failed to load repository:', safeMessage(err));
      throw new Error('Failed to load Git repository. Make sure this is a valid Git repo.');
    }
  }

  private async syncDirectoryFromHandle(handle: FileSystemDirectoryHandle, dir: string, skip: string[]): Promise<void> {
    const { pfs } = await this.initGitFileSystem();
    const entries = (handle as unknown as { entries(): AsyncIterable<[string, FileSystemHandle]> }).entries();
    for await (const [name, entry] of entries) {
      if (skip.includes(name)) continue;
      const path = `${dir}/${name}`;
      if (entry.kind === 'file') {
        try {
          const file = await (entry as FileSystemFileHandle).getFile();
          await pfs.writeFile(path, new Uint8Array(await file.arrayBuffer()));
        } catch (err) {
          logger.warn('Could not copy', path, safeMessage(err));
        }
        continue;
      }
      try {
        await pfs.mkdir(path);
      } catch (err) {
        if (errorCode(err) !== 'EEXIST') logger.warn('Could not create', path, safeMessage(err));
      }
      try {
        await this.syncDirectoryFromHandle(entry as FileSystemDirectoryHandle, path, []);
      } catch (err) {
        logger.warn('Could not copy folder', path, safeMessage(err));
      }
    }
  }

  async getRepoFiles(extensions: string[] = DEFAULT_BROWSER_EXTENSIONS): Promise<string[]> {
    const dir = this.needRepo();
    try {
      const { pfs } = await this.initGitFileSystem();
      return (await this.listFiles(pfs, dir, true))
        .map((f) => gitPath.relative(dir, f))
        .filter((f) => extensions.includes(gitPath.extname(f).toLowerCase()));
    } catch (err) {
      throw new Error(`Failed to get repository files: ${safeMessage(err)}`);
    }
  }

  async readFile(path: string): Promise<string> {
    const dir = this.needRepo();
    try {
      const { pfs } = await this.initGitFileSystem();
      return (await pfs.readFile(gitPath.join(dir, path), 'utf8')) as string;
    } catch (err) {
      throw new Error(`Failed to read file: ${safeMessage(err)}`);
    }
  }

  async writeFile(path: string, content: string): Promise<void> {
    const dir = this.needRepo();
    try {
      const { pfs } = await this.initGitFileSystem();
      const full = gitPath.join(dir, path);
      await mkdirs(pfs, gitPath.dirname(full));
      await pfs.writeFile(full, content, 'utf8');
    } catch (err) {
      throw new Error(`Failed to write file: ${safeMessage(err)}`);
    }
    if (this.dirHandle) {
      try {
        await writeIntoFolder(await this.repoFolder(this.dirHandle), path, new TextEncoder().encode(content));
      } catch (err) {
        logger.error('Failed to write to the local folder:', safeMessage(err));
      }
    }
  }

  async add(path: string): Promise<void> {
    const dir = this.needRepo();
    try {
      const { git, fs } = await this.initGitFileSystem();
      await git.add({ fs, dir, filepath: path });
    } catch (err) {
      throw new Error(`Failed to add file: ${safeMessage(err)}`);
    }
  }

  async commit(message: string, author?: CommitIdentity): Promise<string> {
    const dir = this.needRepo();
    try {
      const { git, fs } = await this.initGitFileSystem();
      return await git.commit({ fs, dir, message, author: author ?? DEFAULT_AUTHOR });
    } catch (err) {
      throw new Error(`Failed to commit changes: ${safeMessage(err)}`);
    }
  }

  /** Push, pull and fetch go to "origin" only. */
  async hasRemote(): Promise<boolean> {
    return (await this.getRemoteUrl()) !== null;
  }

  async getRemoteUrl(): Promise<string | null> {
    if (!this.repoDir) return null;
    try {
      const { git, fs } = await this.initGitFileSystem();
      const url = await git.getConfig({ fs, dir: this.repoDir, path: 'remote.origin.url' });
      return typeof url === 'string' && url ? url : null;
    } catch {
      return null;
    }
  }

  /** The checked-out branch, or null when HEAD is detached. */
  private async branchOrNull(dir: string): Promise<string | null> {
    const { git, fs } = await this.initGitFileSystem();
    try {
      return (await git.currentBranch({ fs, dir, fullname: false })) || null;
    } catch (err) {
      if (/Could not find HEAD/.test(safeMessage(err)) || errorCode(err) === 'NotFoundError') {
        logger.warn('No HEAD yet:', safeMessage(err));
        return 'main';
      }
      throw err;
    }
  }

  /** The branch for display: "main" without commits or with a detached HEAD. */
  async getCurrentBranch(): Promise<string> {
    const dir = this.needRepo();
    try {
      return (await this.branchOrNull(dir)) ?? 'main';
    } catch (err) {
      throw new Error(`Failed to get current branch: ${safeMessage(err)}`);
    }
  }

  private async syncBranch(dir: string, verb: 'push' | 'pull'): Promise<string> {
    const branch = await this.branchOrNull(dir);
    if (!branch) throw new TextError(`safeguards.git_detached_${verb}`);
    return branch;
  }

  async push(): Promise<void> {
    const dir = this.needRepo();
    try {
      const lib = await this.initGitFileSystem();
      const ref = await this.syncBranch(dir, 'push');
      const result = await lib.git.push({
        fs: lib.fs,
        dir,
        remote: 'origin',
        ref,
        ...this.network(lib, await this.getRemoteUrl()),
      });
      if (!result.ok) throw new Error(`Push failed: ${result.error || 'Unknown error'}`);
      for (const [name, r] of Object.entries(result.refs ?? {})) {
        if (!r.ok) throw new Error(`Failed to push ref ${name}: ${r.error}`);
      }
      if (this.dirHandle) await this.syncToFileSystem(`${dir}/.git`, await this.repoFolder(this.dirHandle), '.git');
    } catch (err) {
      if (err instanceof ProxyConsentError) throw err;
      throw new Error(`Failed to push changes: ${pushFailureText(safeMessage(err))}`);
    }
  }

  async pull(): Promise<void> {
    const dir = this.needRepo();
    try {
      const lib = await this.initGitFileSystem();
      const ref = await this.syncBranch(dir, 'pull');
      await lib.git.pull({
        fs: lib.fs,
        dir,
        ref,
        singleBranch: true,
        author: DEFAULT_AUTHOR,
        ...this.network(lib, await this.getRemoteUrl()),
      });
    } catch (err) {
      if (err instanceof ProxyConsentError) throw err;
      throw new Error(`Failed to pull changes: ${safeMessage(err)}`);
    }
  }

  async fetch(): Promise<void> {
    const dir = this.needRepo();
    try {
      const lib = await this.initGitFileSystem();
      await lib.git.fetch({ fs: lib.fs, dir, remote: 'origin', ...this.network(lib, await this.getRemoteUrl()) });
    } catch (err) {
      if (err instanceof ProxyConsentError) throw err;
      throw new Error(`Failed to fetch from remote: ${safeMessage(err)}`);
    }
  }

  /**
   * The working tree's state, read in one walk of the tree (the same answer per file as asking
   * the library about each file, and files deleted from the tree are listed too).
   */
  async status(): Promise<GitStatus> {
    const dir = this.needRepo();
    try {
      const { git, fs } = await this.initGitFileSystem();
      const rows = await git.statusMatrix({ fs, dir });
      return rows.length ? statusFromMatrix(rows as [string, number, number, number][]) : emptyStatus();
    } catch (err) {
      throw new Error(`Failed to get status: ${safeMessage(err)}`);
    }
  }

  async log(count = 10): Promise<GitCommitInfo[]> {
    const dir = this.needRepo();
    try {
      const { git, fs } = await this.initGitFileSystem();
      const entries = await git.log({ fs, dir, depth: count });
      return entries.map((e) => ({
        oid: e.oid,
        message: e.commit.message,
        author: { name: e.commit.author.name, email: e.commit.author.email, timestamp: e.commit.author.timestamp },
      }));
    } catch (err) {
      throw new Error(`Failed to get commit log: ${safeMessage(err)}`);
    }
  }

  /** Takes the stored credentials for the repository's remote out of the unlocked store. */
  async loadStoredCredentials(remoteUrl?: string): Promise<boolean> {
    if (!gitCredentialStore.isUnlocked()) return false;
    try {
      const remote = remoteUrl ?? (await this.getRemoteUrl());
      if (!remote) return false;
      const found = await gitCredentialStore.getCredentials(remote);
      if (!found) return false;
      this.credentials = found;
      return true;
    } catch (err) {
      logger.error('Failed to load credentials:', safeMessage(err));
      return false;
    }
  }
}

/** The clone failure in the user's words, first match wins. */
export function cloneFailureText(message: string): string {
  if (/401|authentication/i.test(message))
    return 'Authentication failed (HTTP 401): This is a private repository. Please set up Git credentials first (Git menu → Setup Credentials) or use a public repository.';
  if (message.includes('404'))
    return 'Repository not found (HTTP 404): Check that the URL is correct and the repository exists.';
  if (message.includes('CORS'))
    return 'CORS error: The Git server needs to allow cross-origin requests. Try using GitHub, GitLab, or Bitbucket which support CORS.';
  if (message.includes('fetch'))
    return 'Network error: Unable to connect to the repository. Check the URL and your internet connection.';
  return message || 'Unknown error';
}

function pushFailureText(message: string): string {
  if (/401|authentication/i.test(message)) return 'Authentication failed: Please check your Git credentials.';
  if (message.includes('403')) return 'Permission denied: You may not have write access to this repository.';
  if (message.includes('CORS')) return 'CORS error: Unable to push to repository. Try using GitHub, GitLab, or Bitbucket.';
  return message || 'Unknown error';
}

async function mkdirs(pfs: PromiseFs, dir: string): Promise<void> {
  const segments = dir.split('/').filter(Boolean);
  let path = '';
  for (const s of segments) {
    path += `/${s}`;
    await pfs.mkdir(path).catch(() => undefined);
  }
}

/** Creates the folders of a relative path below a local folder and writes the file. */
async function writeIntoFolder(root: FileSystemDirectoryHandle, relative: string, bytes: Uint8Array): Promise<void> {
  const segments = relative.split('/').filter(Boolean);
  const fileName = segments.pop();
  if (!fileName) return;
  let folder = root;
  for (const s of segments) {
    try {
      folder = await folder.getDirectoryHandle(s, { create: true });
    } catch (err) {
      logger.warn('Could not create folder', s, safeMessage(err));
    }
  }
  const file = await folder.getFileHandle(fileName, { create: true });
  const writable = await file.createWritable();
  await writable.write(bytes as unknown as FileSystemWriteChunkType);
  await writable.close();
}

export const gitManager = new BrowserGitManager();
