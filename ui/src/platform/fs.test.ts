import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFile, writeFile } from './fs';

type Globals = { __RIZU_INTERNALS__?: unknown };
const bytes = Uint8Array.from([0xff, 0xfe, 0x00, 0xc3, 0x28, 0x80]); // not UTF-8

// readFile/writeFile take the binary road when the bridge offers it and base64 otherwise;
// either way the caller sees the same bytes.
describe('file contents across the bridge', () => {
  afterEach(() => {
    delete (window as Globals).__RIZU_INTERNALS__;
  });

  it('sends and receives raw bytes on the binary road', async () => {
    const invoke = vi.fn();
    const written = { fileId: '2049:17', size: bytes.length, mtime: 1_700_000_000_123 };
    const invokeBinary = vi.fn(async (cmd: string): Promise<unknown> => (cmd === 'plugin:fs|read_file' ? bytes.slice() : written));
    (window as Globals).__RIZU_INTERNALS__ = { invoke, invokeBinary };

    expect(await writeFile('/tmp/a.bin', bytes)).toEqual(written); // the file it wrote
    expect(invokeBinary).toHaveBeenLastCalledWith('plugin:fs|write_file', { path: '/tmp/a.bin' }, bytes);
    expect(await readFile('/tmp/a.bin')).toEqual(bytes);
    expect(invokeBinary).toHaveBeenLastCalledWith('plugin:fs|read_file', { path: '/tmp/a.bin' }, undefined);
    expect(invoke).not.toHaveBeenCalled();

    invokeBinary.mockImplementationOnce(async () => null);
    await expect(readFile('/tmp/a.bin')).rejects.toThrow('the shell answered read_file without bytes');
    invokeBinary.mockImplementationOnce(async () => Promise.reject('failed to open "/tmp/b.bin"'));
    await expect(readFile('/tmp/b.bin')).rejects.toBe('failed to open "/tmp/b.bin"');
  });

  it('falls back to base64 through invoke without the binary road', async () => {
    const invoke = vi.fn(async (cmd: string) => (cmd === 'plugin:fs|read_file' ? '//4AwyiA' : null));
    (window as Globals).__RIZU_INTERNALS__ = { invoke };

    expect(await writeFile('/tmp/a.bin', bytes)).toBeNull(); // a shell that does not name the file
    expect(invoke).toHaveBeenLastCalledWith('plugin:fs|write_file', { path: '/tmp/a.bin', data: '//4AwyiA' });
    expect(await readFile('/tmp/a.bin')).toEqual(bytes);
  });
});
