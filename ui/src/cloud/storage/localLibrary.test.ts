// The local library on the desktop: the shell's file service over real files in a temp folder,
// folders chosen in a scripted folder dialog.
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { installDesktopBridge, type TestBridge } from '../../files/testing/desktopBridge';
import { providerConformance } from '../testing/conformance';
import { LIBRARIES_KEY, LEGACY_NAME_KEY, LEGACY_PATH_KEY, LocalLibraryProvider, checkFileName } from './localLibrary';
import { pageGlobals } from '../../platform';

let root: string;
let bridge: TestBridge;

// The file-service commands the files bridge leaves out: bytes, removal.
function addByteCommands() {
  const internals = pageGlobals()!.__RIZU_INTERNALS__!;
  const base = internals.invoke;
  internals.invoke = async (cmd, args = {}) => {
    if (cmd === 'plugin:fs|write_file') {
      nodeFs.writeFileSync(String(args.path), Buffer.from(String(args.data), 'base64'));
      return null;
    }
    if (cmd === 'plugin:fs|remove') {
      try {
        nodeFs.unlinkSync(String(args.path));
      } catch (e) {
        throw `failed to remove "${args.path}": ${(e as Error).message}`;
      }
      return null;
    }
    return base(cmd, args);
  };
}

function folder(name: string): string {
  const dir = nodePath.join(root, name);
  nodeFs.mkdirSync(dir, { recursive: true });
  return dir;
}

beforeAll(() => {
  root = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-library-'));
  bridge = installDesktopBridge();
  addByteCommands();
});
afterAll(() => {
  bridge.uninstall();
  nodeFs.rmSync(root, { recursive: true, force: true });
});

providerConformance('Local library (desktop)', async () => {
  localStorage.clear();
  const provider = new LocalLibraryProvider();
  bridge.dialogAnswers.push(folder('conformance'));
  expect(await provider.authenticate()).toEqual({ success: true });
  return { provider };
});

describe('local library specifics', () => {
  beforeEach(() => localStorage.clear());

  it.each(['/etc/passwd', '../outside.md', 'a/../../b.md', 'a\\b.md', 'nul\0.md', './x.md', 'C:/x.md', ''])(
    'refuses the file name %j',
    (name) => {
      expect(() => checkFileName(name)).toThrow(`Invalid file name: ${name}`);
    },
  );

  it('lists libraries, addresses sub-folder files and skips hidden and build folders', async () => {
    const p = new LocalLibraryProvider();
    expect(await p.isAuthenticated()).toBe(false);
    expect(await p.createApplicationFolder()).toBe('locallibrary');
    await expect(p.uploadFile('x', 'a.md', 'x')).rejects.toThrow('Local library path not configured');

    const one = folder('one');
    const two = folder('two');
    nodeFs.mkdirSync(nodePath.join(one, 'plans'));
    nodeFs.writeFileSync(nodePath.join(one, 'plans', 'week.md'), 'week');
    for (const skipped of ['.git', 'node_modules', 'dist', 'build']) {
      nodeFs.mkdirSync(nodePath.join(one, skipped));
      nodeFs.writeFileSync(nodePath.join(one, skipped, 'hidden.md'), 'no');
    }
    nodeFs.writeFileSync(nodePath.join(two, 'b.txt'), 'b');
    bridge.dialogAnswers.push(one, two);
    const first = (await p.addLibrary('First'))!;
    const second = (await p.addLibrary())!;
    expect(second.name).toBe('two');

    const onlyFirst = await p.listFiles(first.id);
    expect(onlyFirst).toEqual([
      expect.objectContaining({ id: `${first.id}::plans/week.md`, name: 'week.md', size: 4, libraryName: 'First' }),
    ]);
    expect((await p.listFiles(one)).map((f) => f.name).sort()).toEqual(['b.txt', 'week.md']);
    expect(await p.downloadFile(`${first.id}::plans/week.md`)).toBe('week');

    // A name with "::" belongs to its library; a removed library's ids fail.
    await p.uploadFile(second.id, 'b::c.md', 'colons');
    expect(await p.downloadFile(`${second.id}::b::c.md`)).toBe('colons');
    await p.removeLibrary(second.id);
    expect(nodeFs.existsSync(nodePath.join(two, 'b.txt'))).toBe(true);
    await expect(p.updateFile(`${second.id}::b.txt`, 'lost?')).rejects.toThrow('Local library not found');
    expect(nodeFs.readFileSync(nodePath.join(two, 'b.txt'), 'utf8')).toBe('b');
    expect(nodeFs.existsSync(nodePath.join(one, 'b.txt'))).toBe(false);
  });

  it('starts from the older single-folder settings', async () => {
    localStorage.setItem(LEGACY_PATH_KEY, '/some/folder');
    localStorage.setItem(LEGACY_NAME_KEY, 'Old notes');
    const p = new LocalLibraryProvider();
    expect(p.getLibraries()).toEqual([expect.objectContaining({ id: 'default', name: 'Old notes', path: '/some/folder' })]);
    await p.removeLibrary('default');
    expect(await p.isAuthenticated()).toBe(true);
    expect(p.getStoredPath()).toBe('/some/folder');
    await p.disconnect();
    expect(localStorage.getItem(LIBRARIES_KEY)).toBeNull();
    expect(await p.isAuthenticated()).toBe(false);
  });
});
