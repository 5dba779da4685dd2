// The git flows of the page on the desktop road: the real system git, the loopback git server with
// Basic authentication, and the dialogs answered the way a user would.
import * as nodeFs from 'node:fs';
import * as os from 'node:os';
import * as nodePath from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { commitFiles, seedBareRepository } from '../../../tests/standins/git-http.mjs';
import { cleanup } from '@testing-library/react';
import { createAppStore, type AppStore } from '../app';
import { startsAt, undoAfter } from '../editor/testing/undoProbe';
import { gitCredentialStore } from './credentialVault';
import { DesktopGitManager } from './desktopGitManager';
import { repoRelativePath } from './flows';
import { ENGLISH_TABLE, translate } from '../i18n';
import germanTable from '../locales/de.json';
import { gitRuntimeFor } from './runtime';
import { installGitBridge, sysGit, type GitTestBridge } from './testing/gitBridge';
import { useGitServer } from './testing/gitServer';

const USER = 'ann';
const PASS = 'secret-token';
const server = useGitServer('rizu-flow-srv-', USER, PASS);
const serverRoot = server.root;
let bridge: GitTestBridge;
let tmp: string;
let store: AppStore;

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  bridge = installGitBridge();
  tmp = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-flow-'));
  store = createAppStore();
});
afterEach(async () => {
  cleanup();
  await gitCredentialStore.clearMasterPassword();
  bridge.uninstall();
  nodeFs.rmSync(tmp, { recursive: true, force: true });
});

const toasts = () => store.getState().toasts.map((t) => `${t.type}: ${t.message}`);
const dialog = () => store.getState().openDialog;
const waitForToast = (text: string) => vi.waitFor(() => expect(toasts().join('\n')).toContain(text));

const seedBare = (name: string) => seedBareRepository(bridge.home, serverRoot, name);

/** A new repository in the test folder with a.md staged; `afterInit` runs right after `git init`. */
function stagedRepo(prefix: string, afterInit = () => {}): string {
  const repo = nodeFs.mkdtempSync(nodePath.join(tmp, prefix));
  sysGit(bridge.home, repo, 'init');
  afterInit();
  nodeFs.writeFileSync(`${repo}/a.md`, 'a\n');
  sysGit(bridge.home, repo, 'add', 'a.md');
  return repo;
}

/** The store's git flows on a desktop backend working in `repo`. */
function flowsAt(repo: string) {
  const backend = new DesktopGitManager();
  backend.setRepoDir(repo);
  const { flows } = gitRuntimeFor(store, { isDesktop: () => true, later: (fn) => fn(), report: () => {} });
  flows.attachBackend(backend);
  return flows;
}

describe('git flows on the desktop', () => {
  it('clone -> master password -> credentials -> edit -> Save & Stage -> commit -> push; a failed push keeps the commit', async () => {
    const name = `flow-${Date.now()}.git`;
    const bare = seedBare(name);
    const { flows, git } = gitRuntimeFor(store, { isDesktop: () => true, later: (fn) => fn(), report: () => {} });
    flows.attachBackend(new DesktopGitManager());

    // No credentials yet: the clone asks first, and the answer leads to a new master password.
    flows.handleCloneSubmit(server.url(name), tmp);
    expect(store.getState().confirm).toMatchObject({ open: true, title: 'Authentication Required?', confirmLabel: 'Setup Credentials' });
    store.getState().confirm.onConfirm();
    await vi.waitFor(() => expect(dialog()).toEqual({ kind: 'git-master-password', payload: { isSetup: true } }));
    await flows.submitMasterPassword('master-password', true);
    expect(dialog()?.kind).toBe('git-credentials');
    await flows.submitCredentials(USER, PASS, true);
    expect(git.getState().hasCredentials).toBe(true);
    await waitForToast('success: Repository cloned successfully!');
    expect(dialog()).toMatchObject({ kind: 'git-files', payload: { files: ['README.md'] } });
    const repo = `${tmp}/${name.replace('.git', '')}`;
    expect(store.getState().file).toMatchObject({ repoPath: repo, isGitRepo: true });

    await flows.selectRepoFile('README.md');
    expect(store.getState().text).toBe('# hello\n');
    expect(store.getState().file.path).toBe(`${repo}/README.md`);
    store.actions.setText('# edited\n');
    await flows.saveAndStage();
    expect(toasts()).toContain('success: Saved and staged: README.md');
    expect(git.getState().status).toEqual({ branch: 'main', modifiedCount: 1, status: 'modified' });

    await flows.openCommit();
    expect(dialog()).toEqual({ kind: 'git-commit', payload: { modifiedFiles: ['README.md'] } });
    await flows.handleGitCommit('Edit the readme');
    expect(toasts()).toContain('success: Successfully pushed changes!');
    expect(sysGit(bridge.home, bare, 'log', '-1', '--format=%s')).toBe('Edit the readme\n');
    expect(sysGit(bridge.home, bare, 'show', 'main:README.md')).toBe('# edited\n');
    expect(git.getState().status.status).toBe('clean');
    expect(bridge.calls.flatMap((c) => c.args).join(' ')).not.toContain(PASS);

    // Someone else pushes first: the push is refused, the error is shown, the commit stays.
    commitFiles(bridge.home, bare, { 'x.md': 'x\n' }, 'theirs');
    store.actions.setText('# edited again\n');
    await flows.saveAndStage();
    await flows.handleGitCommit('Mine');
    expect(toasts()).toContain("error: Push rejected: Remote has changes you don't have. Please Pull first.");
    expect(sysGit(bridge.home, repo, 'log', '-1', '--format=%s')).toBe('Mine\n');
    expect(sysGit(bridge.home, bare, 'log', '-1', '--format=%s')).toBe('theirs\n');
  });

  it('a locked vault asks for the master password before a push and runs it after the unlock', async () => {
    const name = `lock-${Date.now()}.git`;
    const bare = seedBare(name);
    await gitCredentialStore.setMasterPassword('master-password');
    await gitCredentialStore.saveCredentials({ username: USER, token: PASS });
    const backend = new DesktopGitManager();
    backend.setCredentials({ username: USER, token: PASS });
    await backend.clone(server.url(name), tmp);
    backend.clearCredentials();
    const locked = gitCredentialStore as unknown as { masterKey: string | null };
    locked.masterKey = null;

    const { flows } = gitRuntimeFor(store, { isDesktop: () => true, later: (fn) => fn(), report: () => {} });
    flows.attachBackend(backend);
    expect(store.getState().file.isGitRepo).toBe(true);
    nodeFs.writeFileSync(`${backend.getRepoDir()}/n.md`, 'n\n');
    await backend.add('n.md');
    await backend.commit('Waiting push');
    await flows.push();
    expect(dialog()).toEqual({ kind: 'git-master-password', payload: { isSetup: false } });
    await flows.submitMasterPassword('wrong password', false);
    expect(toasts()).toContain('error: Invalid password. Please try again.');
    await flows.submitMasterPassword('master-password', false);
    await waitForToast('success: Successfully pushed changes!');
    expect(sysGit(bridge.home, bare, 'log', '-1', '--format=%s')).toBe('Waiting push\n');
  });

  it('a repository without a remote commits without trying a push or showing an error', async () => {
    const repo = stagedRepo('local-');
    const flows = flowsAt(repo);
    await flows.handleGitCommit('First');
    expect(sysGit(bridge.home, repo, 'log', '-1', '--format=%s')).toBe('First\n');
    expect(toasts()).toContain('success: Successfully committed changes!');
    expect(toasts().filter((t) => t.startsWith('error'))).toEqual([]);
    expect(dialog()).toBeNull();
    expect(bridge.calls.some((c) => c.args[0] === 'push')).toBe(false);
  });

  it('a commit that works after a failed one replaces the failure still shown; other notices stay', async () => {
    const repo = stagedRepo('nameless-', () => {
      // Git knows no author and guesses none.
      nodeFs.writeFileSync(nodePath.join(bridge.home, '.gitconfig'), '[user]\n\tuseConfigOnly = true\n[init]\n\tdefaultBranch = main\n');
    });
    const flows = flowsAt(repo);
    store.actions.showToast('Unrelated failure', 'error');
    expect(await flows.handleGitCommit('First')).toBe('identity');
    expect(toasts()).toContainEqual(expect.stringMatching(/^error: Failed to commit: /));
    await flows.handleGitCommit('First', undefined, { name: 'Ada', email: 'ada@example.org' });
    expect(sysGit(bridge.home, repo, 'log', '-1', '--format=%an %s')).toBe('Ada First\n');
    expect(toasts()).toEqual(['error: Unrelated failure', 'success: Successfully committed changes!']);
  });

  it('where git knows no author, the commit dialog asks for one before the first try, starting from what git knows', async () => {
    const repo = stagedRepo('unknown-', () => {
      nodeFs.writeFileSync(nodePath.join(bridge.home, '.gitconfig'), '[user]\n\tuseConfigOnly = true\n\tname = Ada\n[init]\n\tdefaultBranch = main\n');
    });
    const flows = flowsAt(repo);
    await flows.openCommit();
    expect(dialog()).toEqual({ kind: 'git-commit', payload: { modifiedFiles: ['a.md'], identity: { name: 'Ada', email: '' } } });
    // Once given, the page's later commits carry it: no more asking.
    await flows.handleGitCommit('First', undefined, { name: 'Ada', email: 'ada@example.org' });
    nodeFs.writeFileSync(`${repo}/a.md`, 'b\n');
    sysGit(bridge.home, repo, 'add', 'a.md');
    await flows.openCommit();
    expect(dialog()).toEqual({ kind: 'git-commit', payload: { modifiedFiles: ['a.md'] } });
    // A repository's own settings that name the author count too.
    sysGit(bridge.home, repo, 'config', 'user.email', 'ada@example.org');
    await flowsAt(repo).openCommit();
    expect(dialog()).toEqual({ kind: 'git-commit', payload: { modifiedFiles: ['a.md'] } });
  });

  it('a failure passed up from the backend keeps one prefix: push, pull and fetch', async () => {
    const repo = nodeFs.mkdtempSync(nodePath.join(tmp, 'gone-'));
    sysGit(bridge.home, repo, 'init');
    sysGit(bridge.home, repo, 'commit', '--allow-empty', '-m', 'one');
    sysGit(bridge.home, repo, 'remote', 'add', 'origin', nodePath.join(tmp, 'no-such-remote.git'));
    await gitCredentialStore.setMasterPassword('master-password');
    await gitCredentialStore.saveCredentials({ username: USER, token: PASS });
    const backend = new DesktopGitManager();
    backend.setRepoDir(repo);
    backend.setCredentials({ username: USER, token: PASS });
    const { flows } = gitRuntimeFor(store, { isDesktop: () => true, later: (fn) => fn(), report: () => {} });
    flows.attachBackend(backend);
    await flows.push();
    await flows.pull();
    await flows.fetch();
    const errors = toasts().filter((t) => t.startsWith('error'));
    expect(errors.map((t) => t.slice(0, t.indexOf(': ', 7)))).toEqual([
      'error: Failed to push changes',
      'error: Failed to pull changes',
      'error: Failed to fetch updates',
    ]);
    for (const t of errors) expect(t.match(/Failed to (push|pull|fetch)/g)).toHaveLength(1);
  });

  it('keeps user-info out of toasts and needs a "/" boundary for files inside the repository', async () => {
    const { flows } = gitRuntimeFor(store, { isDesktop: () => true, later: () => {}, report: () => {} });
    flows.attachBackend(new DesktopGitManager());
    flows.handleCloneSubmit(`http://me:hunter2@127.0.0.1:9/none.git`, tmp);
    store.getState().confirm.onCancel?.();
    await waitForToast('Failed to clone repository');
    expect(toasts().join('\n')).not.toContain('hunter2');
    expect(toasts().join('\n').match(/Failed to clone repository/g)).toHaveLength(1);
    expect(repoRelativePath('C:\\work\\repo\\docs\\a.md', 'C:\\work\\repo')).toBe('docs/a.md');
    expect(repoRelativePath('/repo2/x.md', '/repo')).toBe('/repo2/x.md');
    expect(repoRelativePath('/repo/x.md', '/repo/')).toBe('x.md');
  });

  it('a typed folder name is answered in the interface language with Browse, and git never runs', async () => {
    store.actions.setTranslator((key, fallback) => translate(germanTable, ENGLISH_TABLE, key, fallback), 'de');
    const { flows } = gitRuntimeFor(store, { isDesktop: () => true, later: () => {}, report: () => {} });
    flows.attachBackend(new DesktopGitManager());
    flows.handleCloneSubmit(server.url('typed.git'), 'clones');
    store.getState().confirm.onCancel?.();
    await waitForToast('error: In den eingegebenen Ordner „clones“ kann RizuRazede nicht klonen. Wählen Sie den Ordner mit Durchsuchen... aus');
    expect(toasts().join('\n')).not.toMatch(/git call refused|absolute target/);
    expect(bridge.calls).toEqual([]);
  });

  it('a file chosen from the repository starts the undo history at its text', async () => {
    nodeFs.writeFileSync(nodePath.join(tmp, 'notes.md'), '# In the repository\n');
    store.actions.updateFile({ repoPath: tmp, isGitRepo: true });
    const { flows } = gitRuntimeFor(store, { isDesktop: () => true, later: () => {}, report: () => {} });
    expect(await undoAfter(store, () => flows.selectRepoFile('notes.md'))).toEqual(startsAt('# In the repository\n'));
  });
});
