// What the open commands ask of the git feature when a file lies in a repository.
import { expect, it, vi } from 'vitest';
import { createAppStore } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import { MemoryDirectory, MemoryFile, asDir, asFile } from '../files/testing/memoryHandles';
import { repositoryOpened } from './plug';
import { gitRuntimeFor } from './runtime';
import { trustAnswerNotice, type GitBackend } from './types';

it.each([
  ['a folder is copied into the in-browser repository', 'dir', 'loads', [['open', '/proj']]],
  ['a folder that cannot be copied is used in place', 'dir', 'fails', [['open', '/proj'], ['dir', '/proj'], ['handle']]],
  ['a single picked file only names the repository', 'file', 'loads', [['dir', '/proj']]],
  ['a desktop folder is pointed at', 'none', 'loads', [['dir', '/proj']]],
] as const)('%s', async (_name, picked, copy, calls) => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const seen: unknown[][] = [];
  const backend = {
    setRepoDir: (dir: string) => seen.push(['dir', dir]),
    setDirHandle: () => seen.push(['handle']),
    openRepoFromHandle: async (_h: unknown, dir: string) => {
      seen.push(['open', dir]);
      if (copy === 'fails') throw new Error('copy failed');
    },
  };
  const store = createAppStore();
  gitRuntimeFor(store).git.setState({ backend: backend as unknown as GitBackend });
  const handle = picked === 'dir' ? asDir(MemoryDirectory.from('proj', {})) : picked === 'file' ? asFile(new MemoryFile('a.md', '')) : undefined;
  await repositoryOpened(store, handle ? { dir: '/proj', handle } : { dir: '/proj' });
  expect(seen).toEqual(calls);
});

it('a repository the user has not trusted: one notice, no poll, and after a yes its status is read', async () => {
  const refusal = 'git call refused: the repository "/proj" is not trusted: git runs nothing in it until you trust it';
  let trusted = false;
  const calls: string[] = [];
  const backend = {
    getRepoDir: () => '/proj',
    getCurrentBranch: async () => (calls.push('branch'), 'master'),
    status: async () => {
      calls.push('status');
      if (!trusted) throw new Error(`Failed to get status: ${refusal}`);
      return { modified: [], staged: [], untracked: ['a.md'] };
    },
    fetch: async () => void calls.push('fetch'),
    trustRepository: async () => (trusted = true),
  };
  const store = createAppStore();
  store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
  const { git, flows } = gitRuntimeFor(store, { isDesktop: () => true });
  git.setState({ backend: backend as unknown as GitBackend });
  store.actions.updateFile({ repoPath: '/proj', isGitRepo: true });
  const notices = () => store.getState().toasts.filter((t) => t.message.includes('is not trusted'));

  await flows.refreshGitStatus();
  await flows.refreshGitStatus();
  expect(git.getState().status.status).toBe('untrusted');
  expect(notices().map((t) => t.message)).toEqual([
    'The repository /proj is not trusted, so git runs nothing in it: no status, history, commit or fetch. Its settings and hooks could run programs on this computer. To use git here, click "Not trusted" beside KevoGit.',
  ]);
  calls.length = 0;
  await flows.poll();
  expect(calls).toEqual([]);

  await flows.trustRepository();
  expect(git.getState().status).toEqual({ branch: 'master', modifiedCount: 1, status: 'modified' });
  await flows.poll();
  expect(calls).toEqual(['branch', 'status', 'fetch', 'branch', 'status']);
});

it.each([
  [
    'the folder changed while the question was up',
    'the folder changed while the trust question was shown: nothing was trusted',
    'The folder changed while the trust question was shown, so nothing was trusted. To trust the repository that is there now, click "Not trusted" again.',
  ],
  [
    'the repository was refused a moment ago',
    'the repository was refused just now: it can be asked about again in 42 seconds',
    'A repository was refused a moment ago. The trust question can be asked again in 42 seconds.',
  ],
  [
    'another question is open',
    "another repository's trust question is open: answer it first",
    'Another trust question is open: answer it first.',
  ],
  ['the clone question is open', 'another question is open: answer it first', 'Another question is open: answer it first.'],
])('the trust question answers that %s, in the interface\'s words', async (_name, answer, shown) => {
  const backend = { getRepoDir: () => '/proj', trustRepository: async () => Promise.reject(new Error(answer)) };
  const store = createAppStore();
  store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
  const { git, flows } = gitRuntimeFor(store, { isDesktop: () => true });
  git.setState({ backend: backend as unknown as GitBackend });
  store.actions.updateFile({ repoPath: '/proj', isGitRepo: true });
  await flows.trustRepository();
  expect(store.getState().toasts.map((t) => [t.message, t.type])).toEqual([[shown, 'warning']]);
});

it("the clone question's pause is said in the interface's words", () => {
  const notice = trustAnswerNotice(
    'Failed to clone repository: a repository was refused just now: the clone can be asked for again in 42 seconds',
  );
  expect(notice).toEqual({ key: 'safeguards.clone_asked_again_in', params: { seconds: 42 } });
});

it('a document below the top: the notices and History name the repository by the top the shell named', async () => {
  const refusal = 'git call refused: the repository "/proj" is not trusted: git runs nothing in it until you trust it';
  let trusted = false;
  const backend = {
    getRepoDir: () => '/proj/docs',
    getCurrentBranch: async () => 'main',
    status: async () => {
      if (!trusted) throw new Error(`Failed to get status: ${refusal}`);
      return { modified: [], staged: [], untracked: [] };
    },
    log: async () => [],
    trustRepository: async () => (trusted = true),
  };
  const store = createAppStore();
  store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
  const { git, flows } = gitRuntimeFor(store, { isDesktop: () => true });
  git.setState({ backend: backend as unknown as GitBackend });
  store.actions.updateFile({ repoPath: '/proj/docs', repoTop: null, isGitRepo: true });
  await flows.refreshGitStatus();
  // Named by the refusal itself, though the record does not know the top.
  expect(store.getState().toasts.map((t) => t.message)[0]).toMatch(/^The repository \/proj is not trusted, so git runs nothing/);

  store.actions.updateFile({ repoTop: '/proj' });
  await flows.trustRepository();
  expect(store.getState().toasts.map((t) => t.message)).toContain('Repository trusted: /proj');
  await flows.viewHistory();
  expect(store.getState().openDialog).toEqual({ kind: 'git-history', payload: { commits: [], repoPath: '/proj' } });
});

it.each([
  ['en', 'The repository stays untrusted: git runs nothing in it. The trust question can be asked again only after a minute.'],
  ['pt-br', 'A pergunta de confiança só poderá ser feita novamente daqui a um minuto.'],
  ['de', 'Die Vertrauensfrage kann erst in einer Minute erneut gestellt werden.'],
  ['nl', 'De vertrouwensvraag kan pas over een minuut opnieuw worden gesteld.'],
  ['pl', 'Pytanie o zaufanie będzie można zadać ponownie dopiero za minutę.'],
  ['es', 'La pregunta de confianza podrá hacerse de nuevo solo dentro de un minuto.'],
])('after "Don\'t Trust" the notice says the question can be asked again only after a minute (%s)', async (code, said) => {
  const table = (await import(`../locales/${code}.json`)).default;
  const store = createAppStore();
  store.actions.setTranslator((key, fallback) => translate(table, ENGLISH_TABLE, key, fallback));
  const { git, flows } = gitRuntimeFor(store, { isDesktop: () => true });
  git.setState({ backend: { getRepoDir: () => '/proj', trustRepository: async () => false } as unknown as GitBackend });
  store.actions.updateFile({ repoPath: '/proj', isGitRepo: true });
  await flows.trustRepository();
  const notices = store.getState().toasts.map((t) => [t.message, t.type]);
  expect(notices).toHaveLength(1);
  expect(notices[0][0]).toContain(said);
  expect(notices[0][1]).toBe('info');
});
