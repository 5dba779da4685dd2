// The browser manager (isomorphic-git over an in-memory store of the in-browser file system)
// against the loopback `git http-backend`; the system git checks what it pushed.
import * as nodeFs from 'node:fs';
import * as os from 'node:os';
import * as nodePath from 'node:path';
import LightningFS from '@isomorphic-git/lightning-fs';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { commitFiles, seedBareRepository } from '../../../tests/standins/git-http.mjs';
import { BrowserGitManager } from './browserGitManager';
import { CORS_PROXY_STORAGE, grantProxyConsent, ProxyConsentError } from './proxySettings';
import { diskFolder } from './testing/diskHandles';
import { makeGitHome, sysGit } from './testing/gitBridge';
import { useGitServer } from './testing/gitServer';
import { CloneCancelledError } from './types';

// The file system takes its lock through navigator.locks, which jsdom lacks: one holder at a time.
if (!(navigator as { locks?: unknown }).locks) {
  Object.defineProperty(navigator, 'locks', {
    value: { request: (_n: string, _o: unknown, cb: (lock: unknown) => unknown) => Promise.resolve(cb({})) },
  });
}
const { MemoryBackend } = LightningFS as unknown as { MemoryBackend: new () => unknown };
const USER = 'ann';
const PASS = 'token-xyz';
const home = makeGitHome();
const server = useGitServer('rizu-bgit-', USER, PASS);
const serverRoot = server.root;

const seedBare = (name: string) =>
  seedBareRepository(home, serverRoot, name, { 'README.md': '# hello\n', 'docs/a.MD': 'a\n', 'x.js': '\n' });

const fresh = () => new BrowserGitManager({ fsOptions: { db: new MemoryBackend() } });

afterAll(() => {
  nodeFs.rmSync(home, { recursive: true, force: true });
});
beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  localStorage.setItem(CORS_PROXY_STORAGE, '');
});

describe('browser git manager over HTTP', () => {
  it('clones with credentials, stages, commits and pushes what the system git accepts', async () => {
    const name = `b-${Date.now()}.git`;
    const bare = seedBare(name);
    const git = fresh();
    await expect(git.clone(server.url(name), '', { singleBranch: true, depth: 1 })).rejects.toThrow(
      /^Failed to clone repository: Authentication failed \(HTTP 401\)/,
    );
    git.setCredentials({ username: USER, token: PASS });
    const phases: string[] = [];
    await git.clone(server.url(name), 'ignored', { singleBranch: true, depth: 1 }, { onProgress: (p) => phases.push(p.phase) });
    const dir = `/${name.replace('.git', '')}`;
    expect(git.getRepoDir()).toBe(dir);
    expect(sessionStorage.getItem('git_repo_dir')).toBe(dir);
    expect(phases.length).toBeGreaterThan(0);
    expect((await git.getRepoFiles()).sort()).toEqual(['README.md', 'docs/a.MD']);
    expect(await git.getCurrentBranch()).toBe('main');

    await git.writeFile('README.md', '# changed\n');
    await git.writeFile('notes/new.md', 'new\n');
    expect(await git.status()).toEqual({ modified: ['README.md'], staged: [], untracked: ['notes/new.md'] });
    await git.add('README.md');
    await git.add('notes/new.md');
    expect(await git.status()).toEqual({ modified: [], staged: ['README.md', 'notes/new.md'], untracked: [] });
    const oid = await git.commit('Edit from the browser');
    await git.push();

    expect(sysGit(home, bare, 'log', '-1', '--format=%H|%s|%an')).toBe(`${oid}|Edit from the browser|RizuRazede User\n`);
    expect(sysGit(home, bare, 'show', 'main:notes/new.md')).toBe('new\n');
    sysGit(home, bare, 'fsck', '--strict');
    const [latest] = await git.log(3);
    expect(latest).toMatchObject({ oid, message: 'Edit from the browser\n' });

    // Cloning again starts from an empty folder.
    await git.clone(server.url(name), '');
    expect(await git.status()).toEqual({ modified: [], staged: [], untracked: [] });
    expect(await git.readFile('notes/new.md')).toBe('new\n');
  });

  it('refuses a rejected push, a detached HEAD, and credentials for another origin', async () => {
    const name = `r-${Date.now()}.git`;
    const bare = seedBare(name);
    const git = fresh();
    git.setCredentials({ username: USER, token: PASS, remoteUrl: server.url(name) });
    await git.clone(server.url(name), '');
    commitFiles(home, bare, { 'c.md': 'c\n' }, 'other');
    await git.writeFile('d.md', 'd\n');
    await git.add('d.md');
    await git.commit('mine');
    await expect(git.push()).rejects.toThrow(/^Failed to push changes: .*not a simple fast-forward/);

    const wrongOrigin = fresh();
    wrongOrigin.setCredentials({ username: USER, token: PASS, remoteUrl: 'https://elsewhere.example/x.git' });
    await expect(wrongOrigin.clone(server.url(name), '')).rejects.toThrow(/Authentication failed/);

    const iso = await import('isomorphic-git');
    const lib = await git.initGitFileSystem();
    const head = await iso.resolveRef({ fs: lib.fs, dir: git.getRepoDir()!, ref: 'HEAD' });
    await lib.pfs.writeFile(`${git.getRepoDir()}/.git/HEAD`, `${head}\n`, 'utf8');
    expect(await git.getCurrentBranch()).toBe('main');
    await expect(git.push()).rejects.toThrow(/^Failed to push changes: HEAD is detached/);
  });

  it('asks before credentials pass a CORS proxy, and cleans up a cancelled clone', async () => {
    const name = `p-${Date.now()}.git`;
    seedBare(name);
    const git = fresh();
    git.setCredentials({ username: USER, token: PASS });
    localStorage.setItem(CORS_PROXY_STORAGE, 'https://proxy.example');
    await expect(git.clone(server.url(name), '')).rejects.toBeInstanceOf(ProxyConsentError);
    grantProxyConsent('https://proxy.example');
    localStorage.setItem(CORS_PROXY_STORAGE, '');

    const controller = new AbortController();
    const cloning = git.clone(server.url(name), '', {}, { signal: controller.signal, onProgress: () => controller.abort() });
    await expect(cloning).rejects.toBeInstanceOf(CloneCancelledError);
    const lib = await git.initGitFileSystem();
    await expect(lib.pfs.readdir(`/${name.replace('.git', '')}`)).rejects.toThrow();
  });

  it('opens a repository from a local folder and writes .git back to it after a push', async () => {
    const name = `o-${Date.now()}.git`;
    const bare = seedBare(name);
    const local = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-open-'));
    const folder = nodePath.join(local, 'mine');
    sysGit(home, local, 'clone', '-q', bare, folder);
    sysGit(home, folder, 'remote', 'set-url', 'origin', server.url(name));
    for (const f of ['node_modules/x.md', 'dist/y.md', 'deep/node_modules/z.md']) {
      nodeFs.mkdirSync(nodePath.dirname(nodePath.join(folder, f)), { recursive: true });
      nodeFs.writeFileSync(nodePath.join(folder, f), 'x\n');
    }
    const git = fresh();
    git.setCredentials({ username: USER, token: PASS });
    await git.openRepoFromHandle(diskFolder(folder), '/mine');
    expect((await git.getRepoFiles()).sort()).toEqual(['README.md', 'deep/node_modules/z.md', 'docs/a.MD']);
    await git.writeFile('docs/new.md', 'from the browser\n');
    expect(nodeFs.readFileSync(nodePath.join(folder, 'docs', 'new.md'), 'utf8')).toBe('from the browser\n');
    await git.add('docs/new.md');
    await git.commit('Mirrored');
    await git.push();
    expect(sysGit(home, bare, 'log', '-1', '--format=%s')).toBe('Mirrored\n');
    expect(sysGit(home, folder, 'log', '-1', '--format=%s')).toBe('Mirrored\n');
    expect(sysGit(home, folder, 'status', '--porcelain', '--', 'docs')).toBe('');
    nodeFs.rmSync(local, { recursive: true, force: true });

    const empty = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-nogit-'));
    await expect(fresh().openRepoFromHandle(diskFolder(empty), '/x')).rejects.toThrow(
      'Failed to load Git repository. Make sure this is a valid Git repo.',
    );
    nodeFs.rmSync(empty, { recursive: true, force: true });
  });
});
