import { render, waitFor } from '@testing-library/react';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DocumentLocationContext, LocalImage } from './LocalImage';
import { imageType, resolveImageSegments } from './localImagePath';

describe('image paths', () => {
  it.each([
    ['/home/u/docs/a.md', './pic.png', '/home/u/docs/pic.png'],
    ['/home/u/docs/a.md', 'pic.png', '/home/u/docs/pic.png'],
    ['/home/u/docs/a.md', '../img/pic.png', '/home/u/img/pic.png'],
    ['/home/u/docs/a.md', '../../../../pic.png', '/pic.png'],
    ['C:\\Users\\u\\a.md', '../x/./y.png', 'C:/Users/x/y.png'],
    ['/d/a.md', 'my%20pic.png', '/d/my pic.png'],
    ['/d/a.md', 'gr%C3%B6%C3%9Fe.png', '/d/größe.png'],
    ['/d/a.md', '100%.png', '/d/100%.png'],
    ['/d/a.md', 'pic.png?raw=1#top', '/d/pic.png'],
    ['a.md', '../pic.png', 'pic.png'],
    ['sub/a.md', 'img/pic.png', 'sub/img/pic.png'],
  ])('%s + %s -> %s', (doc, address, expected) => {
    expect(resolveImageSegments(doc, address).join('/')).toBe(expected);
  });

  it.each(['..%2F..%2Fetc%2Fpasswd.png', 'a%5Cb.png', '../..'])('refuses %s', (address) => {
    expect(() => resolveImageSegments('/d/a.md', address)).toThrow();
  });

  it.each([
    ['a.PNG', 'image/png'],
    ['a.svg', 'image/svg+xml'],
    ['a.jpeg', 'image/jpeg'],
    ['notes.md', null],
    ['.png', null],
  ])('type of %s is %s', (name, type) => {
    expect(imageType(name)).toBe(type);
  });
});

describe('LocalImage on the desktop', () => {
  let folder: string;
  const readFile = vi.fn();

  beforeEach(() => {
    folder = mkdtempSync(join(tmpdir(), 'rizu-img-'));
    mkdirSync(join(folder, 'docs'));
    writeFileSync(join(folder, 'my pic.svg'), '<svg xmlns="http://www.w3.org/2000/svg"/>');
    writeFileSync(join(folder, 'docs', 'secret.txt'), 'secret');
    // The shell's bridge, answering file reads from the real folder.
    readFile.mockImplementation(async (cmd: string, args: { path: string }) => {
      if (cmd !== 'plugin:fs|read_file') throw new Error(`unexpected ${cmd}`);
      return readFileSync(args.path).toString('base64');
    });
    Object.assign(window, { __RIZU_INTERNALS__: { invoke: readFile } });
  });

  afterEach(() => {
    delete (window as { __RIZU_INTERNALS__?: unknown }).__RIZU_INTERNALS__;
    readFile.mockReset();
  });

  const mount = (src: string) =>
    render(
      <DocumentLocationContext.Provider
        value={{ currentFilePath: join(folder, 'docs', 'note.md'), currentDirHandle: null }}
      >
        <LocalImage src={src} alt="pic" style={{ border: '1px solid' }} />
      </DocumentLocationContext.Provider>,
    );

  it('reads a percent-encoded relative image as a typed blob and releases it when gone', async () => {
    const created: Blob[] = [];
    const revoke = vi.fn();
    // jsdom has no object URLs.
    Object.assign(URL, {
      createObjectURL: (b: Blob) => {
        created.push(b);
        return 'blob:local/1';
      },
      revokeObjectURL: revoke,
    });
    const view = mount('../my%20pic.svg');
    const img = view.getByAltText('pic') as HTMLImageElement;
    // Until the file is read the image has no address, so nothing is asked of the page's server.
    expect(img.getAttribute('src')).toBeNull();
    await waitFor(() => expect(img.getAttribute('src')).toBe('blob:local/1'));
    expect(readFile).toHaveBeenCalledWith('plugin:fs|read_file', { path: join(folder, 'my pic.svg') });
    expect(created[0].type).toBe('image/svg+xml');
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(created[0]);
    });
    expect(text).toContain('<svg');
    expect(img.style.maxWidth).toBe('100%');
    expect(img.style.border).toBe('1px solid');
    view.unmount();
    expect(revoke).toHaveBeenCalledWith('blob:local/1');
  });

  it("asks nothing of the page's server for a relative image shown before the document's place is known", async () => {
    Object.assign(URL, { createObjectURL: () => 'blob:local/2', revokeObjectURL: () => {} });
    const at = (path: string | null) => (
      <DocumentLocationContext.Provider value={{ currentFilePath: path, currentDirHandle: null }}>
        <LocalImage src="../my%20pic.svg" alt="pic" />
      </DocumentLocationContext.Provider>
    );
    const view = render(at(null));
    const img = view.getByAltText('pic') as HTMLImageElement;
    await new Promise((r) => setTimeout(r, 20));
    expect(img.getAttribute('src')).toBeNull();
    view.rerender(at(join(folder, 'docs', 'note.md')));
    await waitFor(() => expect(img.getAttribute('src')).toBe('blob:local/2'));
    view.unmount();
  });

  it('leaves direct addresses, non-image files and missing files as written', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const src of ['https://x.org/a.png', 'data:image/png;base64,AA', 'secret.txt', 'missing.png']) {
      const view = mount(src);
      // A missing file is shown as written once its read has failed, however long that takes.
      await waitFor(() => expect(view.getByAltText('pic').getAttribute('src')).toBe(src));
      view.unmount();
    }
    expect(readFile.mock.calls.map((c) => c[1].path)).toEqual([join(folder, 'docs', 'missing.png')]);
    expect(error).toHaveBeenCalledWith('Failed to load Desktop fs core for image resolution:', expect.anything());
    error.mockRestore();
  });
});

describe('LocalImage in browser mode', () => {
  // A folder handle over a small in-memory tree: { name: File | folder }.
  type Tree = { [name: string]: Tree | File };
  const handle = (tree: Tree): FileSystemDirectoryHandle =>
    ({
      getDirectoryHandle: async (name: string) => {
        const entry = tree[name];
        if (!entry || entry instanceof File) throw new DOMException('missing', 'NotFoundError');
        return handle(entry);
      },
      getFileHandle: async (name: string) => {
        const entry = tree[name];
        if (!(entry instanceof File)) throw new DOMException('missing', 'NotFoundError');
        return { getFile: async () => entry };
      },
    }) as unknown as FileSystemDirectoryHandle;

  it.each([
    ['a document at the root climbing with ../', 'notes.md', '../pic.png', 'root'],
    ['a document in a sub-folder', 'sub/notes.md', '../img/pic.png', 'image'],
    ['a percent-encoded name next to the document', 'sub/notes.md', 'gr%C3%B6%C3%9Fe.png', 'sub-folder'],
  ])('resolves %s', async (_name, filePath, src, expected) => {
    const png = (content: string) => new File([content], 'x', { type: '' });
    const root = handle({
      'pic.png': png('root'),
      img: { 'pic.png': png('image') },
      sub: { 'größe.png': png('sub-folder') },
    });
    const blobs: Blob[] = [];
    Object.assign(URL, { createObjectURL: (b: Blob) => (blobs.push(b), `blob:x/${blobs.length}`), revokeObjectURL: () => {} });
    const view = render(
      <DocumentLocationContext.Provider value={{ currentFilePath: filePath, currentDirHandle: root }}>
        <LocalImage src={src} alt="pic" />
      </DocumentLocationContext.Provider>,
    );
    await waitFor(() => expect(view.getByAltText('pic').getAttribute('src')).toBe('blob:x/1'));
    expect(blobs[0].type).toBe('image/png');
    expect(blobs[0].size).toBe(expected.length);
    view.unmount();
  });
});
