import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryDirectory, MemoryFile, asDir, asFile } from './testing/memoryHandles';
import { pageGlobals } from '../platform';

const download = vi.fn();
vi.mock('file-saver', () => ({ saveAs: (...a: unknown[]) => download(...a) }));

// The module keeps the current file handle for the life of the page: a fresh copy per test.
const load = async () => import('./webFileHandler');
type Picker = Record<string, unknown>;
const setPickers = (p: Picker) => Object.assign(window, p);
const clearPickers = () => {
  for (const k of ['showOpenFilePicker', 'showSaveFilePicker', 'showDirectoryPicker', 'selectedDirHandle'] as const) {
    delete pageGlobals()![k];
  }
};
const abort = () => Promise.reject(Object.assign(new Error('cancelled'), { name: 'AbortError' }));

beforeEach(() => {
  vi.resetModules();
  download.mockReset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  clearPickers();
  vi.restoreAllMocks();
});

describe('folder reads and writes', () => {
  it.each(['docs\\guide.md', '/docs/guide.md', 'docs//guide.md', 'docs/guide.md'])(
    'readFileFromDirectory finds %s',
    async (path) => {
      const { readFileFromDirectory } = await load();
      const root = MemoryDirectory.from('repo', { 'docs/guide.md': 'G' });
      expect((await readFileFromDirectory(asDir(root), path))?.content).toBe('G');
    },
  );

  it('readFileFromDirectory creates nothing and answers null for a missing file', async () => {
    const { readFileFromDirectory } = await load();
    const root = MemoryDirectory.from('repo', {});
    expect(await readFileFromDirectory(asDir(root), 'a/b.md')).toBeNull();
    expect(root.children.size).toBe(0);
  });

  it('writeFileToDirectory creates missing folders and replaces an existing file', async () => {
    const { writeFileToDirectory } = await load();
    const root = MemoryDirectory.from('repo', { 'docs/old.md': 'old' });
    expect(await writeFileToDirectory(asDir(root), 'docs/new/deep.md', 'D')).toBe(true);
    expect(await writeFileToDirectory(asDir(root), 'docs/old.md', 'new')).toBe(true);
    expect(root.read('docs/new/deep.md')).toBe('D');
    expect(root.read('docs/old.md')).toBe('new');
    // a file standing where a folder is needed
    expect(await writeFileToDirectory(asDir(root), 'docs/old.md/x.md', 'x')).toBe(false);
  });

  it('scanDirectory keeps what it found when one folder cannot be listed', async () => {
    const { scanDirectory } = await load();
    const root = MemoryDirectory.from('repo', {
      'a.md': '',
      'A.MD': '',
      'locked/x.md': '',
      'ok/b.txt': '',
      'node_modules/c.md': '',
      '.git/d.md': '',
      'builds/e.markdown': '',
    });
    root.dir('locked').failListing = true;
    const list: string[] = [];
    await scanDirectory(asDir(root), '', list);
    expect(list.sort()).toEqual(['a.md', 'builds/e.markdown', 'ok/b.txt']);
  });

  it('a ".git" file is not a repository, a ".git" folder is', async () => {
    const { detectGitRepoInDirectory } = await load();
    expect(await detectGitRepoInDirectory(asDir(MemoryDirectory.from('r', { '.git': 'gitdir: x' })))).toBe(false);
    expect(await detectGitRepoInDirectory(asDir(MemoryDirectory.from('r', { '.git/HEAD': '' })))).toBe(true);
    expect(await detectGitRepoInDirectory(null)).toBe(false);
  });

  it('detectGitRepo walks up from the file through getParent', async () => {
    const { detectGitRepo } = await load();
    const repo = MemoryDirectory.from('myrepo', { '.git/HEAD': '', 'docs/sub/f.md': '' });
    const sub = repo.dir('docs').dir('sub');
    const parents = new Map<unknown, unknown>([
      [sub, repo.dir('docs')],
      [repo.dir('docs'), repo],
      [repo, repo],
    ]);
    const file = (await sub.getFileHandle('f.md')) as MemoryFile & { getParent?: () => Promise<unknown> };
    expect(await detectGitRepo(asFile(file))).toBeNull(); // no getParent on this platform
    for (const h of [file, sub, repo.dir('docs'), repo] as { getParent?: unknown }[]) {
      h.getParent = async () => (h === file ? sub : parents.get(h));
    }
    expect(await detectGitRepo(asFile(file))).toBe('myrepo');
  });
});

describe('pickers and fallbacks', () => {
  it('without File System Access: open reads through an input, Save As downloads, no handle is kept', async () => {
    const web = await load();
    expect(web.isFileSystemAccessSupported()).toBe(false);
    const click = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      Object.defineProperty(this, 'files', { value: [new File(['# picked'], 'picked.md')] });
      this.dispatchEvent(new Event('change'));
    });
    const loaded = new Promise<unknown[]>((resolve) => void web.handleOpenClick((...a) => resolve(a)));
    expect(await loaded).toEqual(['# picked', 'picked.md']);
    expect(click.mock.contexts[0]).toMatchObject({ accept: '.md,.markdown,text/markdown,application/markdown' });

    expect(await web.saveAsFile('body')).toBeNull();
    expect(download).toHaveBeenCalledWith(expect.any(Blob), 'vudozoderi.vo');
    expect((download.mock.calls[0][0] as Blob).type).toBe('text/markdown;charset=utf-8');
  });

  it('cancelling the save picker of saveToFile writes and downloads nothing', async () => {
    const web = await load();
    setPickers({ showOpenFilePicker: vi.fn(), showSaveFilePicker: vi.fn(abort) });
    const onSaved = vi.fn();
    await web.saveToFile('x', onSaved);
    expect(onSaved).not.toHaveBeenCalled();
    expect(download).not.toHaveBeenCalled();
  });

  it('open hands over the picked handle; Save As hands over the copy, an export copy (no onSaved) nothing', async () => {
    const web = await load();
    const opened = new MemoryFile('opened.md', 'O');
    const copy = new MemoryFile('copy.md');
    setPickers({
      showOpenFilePicker: vi.fn(async () => [opened]),
      showSaveFilePicker: vi.fn(async () => copy),
    });
    const loaded = vi.fn();
    await web.handleOpenClick(loaded);
    expect(loaded).toHaveBeenCalledWith('O', 'opened.md', opened);
    await web.saveToFile('exported');
    expect(copy.content).toBe('exported');
    const onSaved = vi.fn();
    await web.saveToFile('saved as', onSaved);
    expect(onSaved).toHaveBeenCalledWith('copy.md', copy);
    expect(await web.saveToCurrentFile(asFile(opened), 'again')).toBe(true);
    expect(opened.content).toBe('again');
  });

  it('a failing save picker falls back to a download', async () => {
    const web = await load();
    setPickers({ showOpenFilePicker: vi.fn(), showSaveFilePicker: vi.fn(async () => Promise.reject(new Error('boom'))) });
    await web.saveToFile('x');
    expect(download).toHaveBeenCalledWith(expect.any(Blob), 'vudozoderi.vo');
  });
});
