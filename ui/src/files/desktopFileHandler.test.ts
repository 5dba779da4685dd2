import { execFileSync } from 'node:child_process';
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  checkGitRepo,
  handleDesktopOpenFile,
  handleDesktopOpenRepository,
  handleDesktopSaveAs,
  readDesktopFile,
  readDirectory,
  repositoryTopOf,
  resolvePath,
  writeDesktopFile,
} from './desktopFileHandler';
import { installDesktopBridge, type TestBridge } from './testing/desktopBridge';

let bridge: TestBridge;
let root: string;

function tree(files: Record<string, string>) {
  for (const [rel, text] of Object.entries(files)) {
    const full = nodePath.join(root, rel);
    nodeFs.mkdirSync(nodePath.dirname(full), { recursive: true });
    nodeFs.writeFileSync(full, text);
  }
}

beforeEach(() => {
  root = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-desktop-'));
  bridge = installDesktopBridge();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  bridge.uninstall();
  nodeFs.rmSync(root, { recursive: true, force: true });
  vi.restoreAllMocks();
});

describe('readDirectory', () => {
  beforeEach(() =>
    tree({
      'top.md': '',
      'notes.txt': '',
      'UPPER.MD': '',
      'secret.qvlt': '',
      'docs/guide.markdown': '',
      'docs/deep/er.md': '',
      'buildings/plan.md': '',
      '.git/HEAD.md': '',
      '.hidden/x.md': '',
      'node_modules/pkg/readme.md': '',
      'dist/out.md': '',
      'build/out.md': '',
    }),
  );

  it('lists Markdown and text files by relative path, skipping hidden, dependency and build folders', async () => {
    expect((await readDirectory(root)).sort()).toEqual(
      ['buildings/plan.md', 'docs/deep/er.md', 'docs/guide.markdown', 'notes.txt', 'top.md'].sort(),
    );
  });

  it('answers an empty list when any folder cannot be read', async () => {
    bridge.unreadable = 'deep';
    expect(await readDirectory(root)).toEqual([]);
  });
});

describe('checkGitRepo', () => {
  it('finds a repository by its .git folder and a subfolder of a work tree through git', async () => {
    execFileSync('git', ['init', '-q', root]);
    tree({ 'sub/a.md': '' });
    expect(await checkGitRepo(root)).toBe(true);
    expect(await checkGitRepo(`${root}/sub`)).toBe(true);
    // The top as git names it, from the folder below it too.
    expect(await repositoryTopOf(`${root}/sub`)).toBe(nodeFs.realpathSync(root));
  });

  it('answers false for a plain folder and for a folder that does not exist', async () => {
    expect(await checkGitRepo(root)).toBe(false);
    expect(await checkGitRepo(`${root}/missing`)).toBe(false);
  });

  it.each([
    ['a folder of a repository not trusted yet', 'git call refused: the repository "/r" is not trusted', '/r'],
    ['a folder in no repository', 'git call refused: working folder "/r/docs" is not a repository', null],
  ])('takes the refusal of git in %s for what it says', async (_, refusal, top) => {
    bridge.refusal = refusal;
    expect(await checkGitRepo(`${root}/docs`)).toBe(top !== null);
    expect(await repositoryTopOf(`${root}/docs`)).toBe(top);
  });
});

it.each([
  ['/abs/file.md', '/base', '/abs/file.md'],
  ['C:\\docs\\file.md', '/base', 'C:\\docs\\file.md'],
  ['rel//file.md', '/base/', '/base/rel/file.md'],
  ['rel/file.md', undefined, 'rel/file.md'],
])('resolvePath(%s, %s) = %s', (path, base, expected) => {
  expect(resolvePath(path, base)).toBe(expected);
});

describe('dialogs, reads and writes', () => {
  it('Save As proposes the default name, writes the chosen path and answers it', async () => {
    const target = `${root}/out.md`;
    bridge.dialogAnswers.push(target, null);
    expect(await handleDesktopSaveAs('# hi', '')).toBe(target);
    expect(nodeFs.readFileSync(target, 'utf8')).toBe('# hi');
    expect(bridge.dialogCalls[0]).toEqual({
      cmd: 'save',
      options: { defaultPath: 'vudozoderi.vo', filters: [{ name: 'Markdown', extensions: ['md', 'markdown', 'txt'] }] },
    });
    expect(await handleDesktopSaveAs('x', 'new-file.md')).toBeNull();
    expect(bridge.dialogCalls[1].options.defaultPath).toBe('new-file.md');
  });

  it('asks the shell at once when its bridge is in the page: no timer runs before the dialog', async () => {
    vi.useFakeTimers();
    try {
      const saved = handleDesktopSaveAs('x');
      const opened = handleDesktopOpenFile(() => {});
      for (let i = 0; i < 5; i++) await Promise.resolve();
      expect(bridge.dialogCalls.map((c) => c.cmd)).toEqual(['save', 'open']);
      expect(vi.getTimerCount()).toBe(0);
      await Promise.all([saved, opened]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('Save As answers null when the write fails, and a failed write leaves the old file', async () => {
    bridge.dialogAnswers.push(`${root}/no/such/folder/out.md`);
    expect(await handleDesktopSaveAs('x')).toBeNull();
    tree({ 'keep.md': 'old' });
    expect(await writeDesktopFile(`${root}/keep.md/child`, 'new')).toBe(false);
    expect(nodeFs.readFileSync(`${root}/keep.md`, 'utf8')).toBe('old');
  });

  it('opening calls back with the text and path only for a file that could be read', async () => {
    tree({ 'a.md': 'Ünïcode' });
    const loaded = vi.fn();
    bridge.dialogAnswers.push(`${root}/a.md`, `${root}/missing.md`, null);
    await handleDesktopOpenFile(loaded);
    await handleDesktopOpenFile(loaded);
    await handleDesktopOpenFile(loaded);
    expect(loaded.mock.calls).toEqual([['Ünïcode', `${root}/a.md`]]);
  });

  it('readDesktopFile joins with single slashes', async () => {
    tree({ 'd/b.md': 'B' });
    expect(await readDesktopFile(`${root}/`, '/d//b.md')).toEqual({ content: 'B', path: `${root}/d/b.md` });
    expect(await readDesktopFile(root, 'nope.md')).toBeNull();
  });

  it('opening a repository reports the repository, then the file list (also an empty one)', async () => {
    execFileSync('git', ['init', '-q', root]);
    tree({ 'x.md': '' });
    const calls: unknown[] = [];
    bridge.dialogAnswers.push(root);
    await handleDesktopOpenRepository(
      async (a, b) => void calls.push(['repo', a, b]),
      async (files, r) => void calls.push(['files', files, r]),
    );
    expect(calls).toEqual([
      ['repo', root, root],
      ['files', ['x.md'], root],
    ]);
    expect(bridge.dialogCalls[0].options).toEqual({ directory: true, multiple: false });
  });
});
