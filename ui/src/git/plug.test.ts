// What the open commands ask of the git feature when a file lies in a repository.
import { expect, it, vi } from 'vitest';
import { createAppStore } from '../app';
import { MemoryDirectory, MemoryFile, asDir, asFile } from '../files/testing/memoryHandles';
import { repositoryOpened } from './plug';
import { gitRuntimeFor } from './runtime';
import type { GitBackend } from './types';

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
