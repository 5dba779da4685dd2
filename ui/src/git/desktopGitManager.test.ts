// The desktop manager against the system git: local bare repositories over file:// and the
// loopback `git http-backend` with Basic authentication.
import * as nodeFs from 'node:fs';
import * as os from 'node:os';
import * as nodePath from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { commitFiles, seedBareRepository } from '../../../tests/standins/git-http.mjs';
import { gitCredentialStore } from './credentialVault';
import { DesktopGitManager } from './desktopGitManager';
import { installGitBridge, sysGit, type GitTestBridge } from './testing/gitBridge';
import { useGitServer } from './testing/gitServer';
import { CloneCancelledError, GitIdentityMissingError } from './types';
import { isPushRejected } from './urls';

let bridge: GitTestBridge;
let tmp: string;
const USER = 'ann';
const PASS = 'pa$$word:with@odd/chars';
const server = useGitServer('rizu-git-srv-', USER, PASS);
const serverRoot = server.root;

const seedBare = (home: string, name: string, files?: Record<string, string>) =>
  seedBareRepository(home, serverRoot, name, files, 'seed | first');

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  bridge = installGitBridge();
  tmp = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-git-'));
});
afterEach(async () => {
  await gitCredentialStore.clearMasterPassword();
  bridge.uninstall();
  nodeFs.rmSync(tmp, { recursive: true, force: true });
});

const flatArgs = () => bridge.calls.flatMap((c) => c.args).join('\n');

describe('desktop git manager over file://', () => {
  it('clones, stages, commits, pushes and reads the history', async () => {
    const bare = seedBare(bridge.home, `local-${Date.now()}.git`, { 'README.md': '# hello\n', 'docs/a.md': 'a\n', 'x.js': '' });
    const git = new DesktopGitManager();
    await git.clone(`file://${bare}`, tmp, { singleBranch: true, depth: 1, ref: 'main' });
    const repo = git.getRepoDir()!;
    expect(repo).toBe(`${tmp}/${nodePath.basename(bare, '.git')}`);
    expect(sessionStorage.getItem('git_repo_dir')).toBe(repo);
    const clone = bridge.calls.find((c) => c.args.includes('clone'))!;
    expect(clone.args).toEqual(['-c', 'core.fsmonitor=false', 'clone', '--progress', '--depth', '1', '--branch', 'main', '--', `file://${bare}`, repo]);
    expect(clone.env).toMatchObject({ GIT_TERMINAL_PROMPT: '0', LC_ALL: 'C' });
    expect((await git.getRepoFiles()).sort()).toEqual(['README.md', 'docs/a.md']);
    expect(await git.getCurrentBranch()).toBe('main');

    await git.writeFile('README.md', '# changed\n');
    await git.writeFile('new.md', 'new\n');
    expect(await git.status()).toEqual({ modified: ['README.md'], staged: [], untracked: ['new.md'] });
    await git.add('README.md');
    await git.add('new.md');
    expect(await git.status()).toEqual({ modified: [], staged: ['README.md', 'new.md'], untracked: [] });
    await git.commit('Edit | with pipe', { name: 'Bo Pipe', email: 'bo@example.com' });
    await git.push();

    expect(sysGit(bridge.home, bare, 'log', '-1', '--format=%s|%an')).toBe('Edit | with pipe|Bo Pipe\n');
    sysGit(bridge.home, bare, 'fsck', '--strict');
    const [latest] = await git.log(5);
    expect(latest).toMatchObject({ message: 'Edit | with pipe', author: { name: 'Bo Pipe', email: 'bo@example.com' } });
    expect(Math.abs(latest.author.timestamp - Date.now() / 1000)).toBeLessThan(120);
    expect(await git.readFile('README.md')).toBe('# changed\n');
  });

  it('a machine without a git identity gets one sentence, and the commit goes on with the name and e-mail given', async () => {
    const repo = nodePath.join(tmp, 'no-identity');
    nodeFs.mkdirSync(repo);
    sysGit(bridge.home, repo, 'init', '-q');
    // git may not guess an identity from the machine's name either.
    nodeFs.writeFileSync(nodePath.join(bridge.home, '.gitconfig'), '[user]\n\tuseConfigOnly = true\n');
    const git = new DesktopGitManager();
    git.setRepoDir(repo);
    await git.writeFile('a.md', 'a\n');
    await git.add('a.md');
    const refused = await git.commit('First').catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(GitIdentityMissingError);
    expect((refused as Error).message).toBe(
      'Git does not know who you are — set user.name and user.email in git, or enter the name and e-mail this commit should carry.',
    );
    await git.commit('First', { name: 'Ada Lovelace', email: 'ada@example.org' });
    expect(sysGit(bridge.home, repo, 'log', '-1', '--format=%s|%an|%ae|%cn|%ce')).toBe('First|Ada Lovelace|ada@example.org|Ada Lovelace|ada@example.org\n');
    // Any other refusal keeps git's own words.
    await expect(git.commit('Nothing staged', { name: 'Ada', email: 'ada@example.org' })).rejects.toThrow(/^Failed to commit changes: Git commit failed: .*nothing to commit/s);
  });

  it('refuses option-like input before git runs, and a detached HEAD before push or pull', async () => {
    const git = new DesktopGitManager();
    await expect(git.clone('--upload-pack=touch /tmp/pwned', tmp)).rejects.toThrow(/^Failed to clone repository: Refused/);
    await expect(git.clone('file:///x.git', tmp, { ref: '-b' })).rejects.toThrow(/Refused/);
    expect(bridge.calls).toEqual([]);
    await expect(git.add('x')).rejects.toThrow('No repository directory set');

    const bare = seedBare(bridge.home, `detached-${Date.now()}.git`);
    await git.clone(bare, tmp);
    await expect(git.add('-A')).rejects.toThrow(/^Failed to add file: Refused/);
    sysGit(bridge.home, git.getRepoDir()!, 'checkout', '-q', '--detach');
    expect(await git.getCurrentBranch()).toBe('main');
    await expect(git.push()).rejects.toThrow(/^Failed to push changes: HEAD is detached/);
    await expect(git.pull()).rejects.toThrow(/^Failed to pull changes: HEAD is detached/);
    await expect(git.readFile('missing.md')).rejects.toThrow('Failed to read file: File not found or could not be read');
  });

  it('reports progress and stops when cancelled', async () => {
    const bare = seedBare(bridge.home, `cancel-${Date.now()}.git`);
    const git = new DesktopGitManager();
    const seen: string[] = [];
    await git.clone(bare, tmp, {}, { onProgress: (p) => seen.push(p.phase) });
    expect(seen[0]).toBe('Cloning');
    const controller = new AbortController();
    controller.abort();
    await expect(git.clone(bare, `${tmp}/again`, {}, { signal: controller.signal })).rejects.toBeInstanceOf(CloneCancelledError);
  });
});

describe('desktop git manager over HTTP with Basic authentication', () => {
  it('fails clearly without credentials, then hands stored ones to git through the environment only', async () => {
    const name = `auth-${Date.now()}.git`;
    const bare = seedBare(bridge.home, name);
    const git = new DesktopGitManager();
    await expect(git.clone(server.url(name), tmp)).rejects.toThrow(
      'Failed to clone repository: Authentication failed: This repository requires credentials. Please set up Git credentials first.',
    );
    git.setCredentials({ username: USER, token: 'wrong' });
    await expect(git.clone(server.url(name), tmp)).rejects.toThrow(/Authentication failed/);

    await gitCredentialStore.setMasterPassword('master-pass');
    await gitCredentialStore.saveCredentials({ username: USER, token: PASS, remoteUrl: server.url(name) });
    git.clearCredentials();
    expect(await git.loadStoredCredentials(server.url(name))).toBe(true);
    await git.clone(server.url(name), tmp);
    await git.writeFile('b.md', 'b\n');
    await git.add('b.md');
    await git.commit('Add b');
    await git.push();
    expect(sysGit(bridge.home, bare, 'log', '-1', '--format=%s')).toBe('Add b\n');

    // Someone else pushes: the next push is rejected in git's words, and a pull mends it.
    commitFiles(bridge.home, bare, { 'c.md': 'c\n' }, 'Other');
    await git.writeFile('d.md', 'd\n');
    await git.add('d.md');
    await git.commit('Add d');
    const rejected = await git.push().then(() => '', (e: Error) => e.message);
    expect(rejected).toMatch(/^Failed to push changes: Git push failed: /);
    expect(isPushRejected(rejected)).toBe(true);
    await git.pull();
    await git.push();
    expect(sysGit(bridge.home, bare, 'log', '--format=%s', '-3')).toMatch(/Add d/);

    // The secret went only into the environment; argv and messages never held it.
    expect(flatArgs()).not.toContain(PASS);
    expect(rejected).not.toContain(PASS);
    const withSecret = bridge.calls.filter((c) => c.env.RIZU_GIT_PASSWORD === PASS);
    expect(withSecret.length).toBeGreaterThan(0);
    expect(withSecret.every((c) => c.env.RIZU_GIT_ORIGIN === server.origin)).toBe(true);
  });

  it('never offers credentials bound to another origin', async () => {
    const name = `bound-${Date.now()}.git`;
    seedBare(bridge.home, name);
    const git = new DesktopGitManager();
    git.setCredentials({ username: USER, token: PASS, remoteUrl: 'https://elsewhere.example/x.git' });
    await expect(git.clone(server.url(name), tmp)).rejects.toThrow(/Authentication failed/);
    expect(bridge.calls.every((c) => c.env.RIZU_GIT_PASSWORD === undefined)).toBe(true);
  });

  it('takes a password typed into the address out of argv', async () => {
    const name = `typed-${Date.now()}.git`;
    seedBare(bridge.home, name);
    const git = new DesktopGitManager();
    const typed = server.url(name).replace('http://', `http://${USER}:${encodeURIComponent(PASS)}@`);
    await git.clone(typed, tmp);
    expect(flatArgs()).not.toContain(encodeURIComponent(PASS));
    expect(sysGit(bridge.home, git.getRepoDir()!, 'remote', 'get-url', 'origin')).toBe(`${server.url(name)}\n`);
  });
});
