// File System Access handles over a real folder, bytes and all, for tests of the browser manager's
// mirroring (jsdom has no such handles; the in-memory ones of the files tests hold text only).
import * as nodeFs from 'node:fs';
import * as nodePath from 'node:path';

const notFound = (name: string) => Object.assign(new Error(`${name} not found`), { name: 'NotFoundError' });

class DiskFile {
  readonly kind = 'file';
  constructor(readonly path: string) {}
  get name() {
    return nodePath.basename(this.path);
  }
  async getFile() {
    const bytes = nodeFs.readFileSync(this.path);
    return { arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) };
  }
  async createWritable() {
    const chunks: Buffer[] = [];
    return {
      write: async (data: Uint8Array | string) => void chunks.push(Buffer.from(data as Uint8Array)),
      close: async () => nodeFs.writeFileSync(this.path, Buffer.concat(chunks)),
    };
  }
}

export class DiskDirectory {
  readonly kind = 'directory';
  constructor(readonly path: string) {}
  get name() {
    return nodePath.basename(this.path);
  }
  async getDirectoryHandle(name: string, opts: { create?: boolean } = {}) {
    const p = nodePath.join(this.path, name);
    if (!nodeFs.existsSync(p)) {
      if (!opts.create) throw notFound(name);
      nodeFs.mkdirSync(p);
    }
    return new DiskDirectory(p);
  }
  async getFileHandle(name: string, opts: { create?: boolean } = {}) {
    const p = nodePath.join(this.path, name);
    if (!nodeFs.existsSync(p)) {
      if (!opts.create) throw notFound(name);
      nodeFs.writeFileSync(p, '');
    }
    return new DiskFile(p);
  }
  async *entries(): AsyncGenerator<[string, DiskFile | DiskDirectory]> {
    for (const e of nodeFs.readdirSync(this.path, { withFileTypes: true })) {
      const p = nodePath.join(this.path, e.name);
      yield [e.name, e.isDirectory() ? new DiskDirectory(p) : new DiskFile(p)];
    }
  }
}

export const diskFolder = (path: string) => new DiskDirectory(path) as unknown as FileSystemDirectoryHandle;
