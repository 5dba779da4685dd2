import { afterEach, describe, expect, it, vi } from 'vitest';

type Globals = { __RIZU_INTERNALS__?: unknown };

/** A fresh copy of the module, in a page whose shell names `name` on the command line. */
async function startWith(name: string | null, files: Record<string, string> = {}) {
  const calls: string[] = [];
  (window as Globals).__RIZU_INTERNALS__ = {
    invoke: async (cmd: string, args: { path?: string } = {}) => {
      calls.push(args.path ? `${cmd} ${args.path}` : cmd);
      if (cmd === 'open_file_from_args') return name;
      if (args.path && args.path in files) return files[args.path];
      throw new Error(`No such file: ${args.path}`);
    },
    listen: () => 0,
    unlisten: () => {},
    emit: () => {},
  };
  vi.resetModules();
  const module = await import('./startupDocument');
  return { ...module, calls };
}

describe('the document named on the command line', () => {
  afterEach(() => void delete (window as Globals).__RIZU_INTERNALS__);

  it('is asked for once and read at start; the first open of its path takes that read, later ones read again', async () => {
    const start = await startWith('/docs/a.md', { '/docs/a.md': '# A' });
    expect(await start.startupText()).toBe('# A');
    expect(await start.startupFilePath()).toBe('/docs/a.md');
    expect(start.takeStartupRead('/docs/b.md')).toBeNull();
    expect(start.takeStartupRead('/docs/a.md')).toBeNull();
    expect(start.calls).toEqual(['open_file_from_args', 'plugin:fs|read_text_file /docs/a.md']);

    const again = await startWith('/docs/a.md', { '/docs/a.md': '# A' });
    await again.startupText();
    expect(await again.takeStartupRead('/docs/a.md')).toBe('# A');
    expect(again.takeStartupRead('/docs/a.md')).toBeNull();
  });

  it.each([
    ['an encrypted document, which opens through its password prompt', '/docs/secret.QVLT', ['open_file_from_args']],
    ['no document', null, ['open_file_from_args']],
    ['a file that cannot be read', '/docs/gone.md', ['open_file_from_args', 'plugin:fs|read_text_file /docs/gone.md']],
  ])('gives the preview nothing to start on for %s', async (_, name, calls) => {
    const start = await startWith(name);
    expect(await start.startupText()).toBeNull();
    expect(start.calls).toEqual(calls);
  });
});

describe('a command-line document the shell refuses', () => {
  const text = (key: string, params?: Record<string, string>) => `${key} ${JSON.stringify(params)}`;

  it.each([
    [
      'named from a folder that no longer exists: in the interface language',
      'The folder RizuRazede was started in no longer exists, so "my notes/gone.md" cannot be opened',
      'safeguards.start_folder_gone {"name":"my notes/gone.md"}',
    ],
    [
      'with a name that is not UTF-8: in the shell words',
      "This file's name is not valid UTF-8, so it cannot be opened: caf\\xE9.md",
      "This file's name is not valid UTF-8, so it cannot be opened: caf\\xE9.md",
    ],
  ])('says why, %s', async (_, said, shown) => {
    const { startupRefusalText } = await import('./startupDocument');
    expect(startupRefusalText(text, new Error(said))).toBe(shown);
  });
});
