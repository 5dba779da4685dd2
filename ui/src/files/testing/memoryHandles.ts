// In-memory stand-ins for File System Access handles (jsdom has none). Only what the web file
// handler uses; the browser end-to-end tests run the same code over real handles.
type Node = MemoryFile | MemoryDirectory;

// jsdom's Blob lacks the promise readers that every browser has.
function readBlob<T>(blob: Blob, how: 'readAsText' | 'readAsArrayBuffer'): Promise<T> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result as T);
    r.onerror = () => reject(r.error);
    r[how](blob);
  });
}
if (!Blob.prototype.text) Blob.prototype.text = function (this: Blob) {
  return readBlob<string>(this, 'readAsText');
};
if (!Blob.prototype.arrayBuffer) Blob.prototype.arrayBuffer = function (this: Blob) {
  return readBlob<ArrayBuffer>(this, 'readAsArrayBuffer');
};

const notFound = (name: string) => Object.assign(new Error(`${name} not found`), { name: 'NotFoundError' });
const typeMismatch = (name: string) => Object.assign(new Error(`${name} is the wrong kind`), { name: 'TypeMismatchError' });

export class MemoryFile {
  readonly kind = 'file';
  constructor(
    readonly name: string,
    public content = '',
  ) {}
  async getFile() {
    return new File([this.content], this.name);
  }
  async createWritable() {
    let next = '';
    return {
      write: async (data: string) => {
        next += data;
      },
      close: async () => {
        this.content = next;
      },
    };
  }
  async isSameEntry(other: unknown) {
    return other === this;
  }
}

export class MemoryDirectory {
  readonly kind = 'directory';
  readonly children = new Map<string, Node>();
  failListing = false;
  constructor(readonly name: string) {}

  /** Builds a tree from {"docs/a.md": "text", "empty/": null}. */
  static from(name: string, files: Record<string, string | null>): MemoryDirectory {
    const root = new MemoryDirectory(name);
    for (const [path, content] of Object.entries(files)) {
      const parts = path.split('/');
      const last = parts.pop()!;
      let dir = root;
      for (const p of parts) dir = dir.dir(p);
      if (last) dir.children.set(last, new MemoryFile(last, content ?? ''));
    }
    return root;
  }
  dir(name: string): MemoryDirectory {
    let d = this.children.get(name);
    if (!d) this.children.set(name, (d = new MemoryDirectory(name)));
    return d as MemoryDirectory;
  }
  async getDirectoryHandle(name: string, opts: { create?: boolean } = {}) {
    const n = this.children.get(name);
    if (n?.kind === 'directory') return n;
    if (n) throw typeMismatch(name);
    if (!opts.create) throw notFound(name);
    return this.dir(name);
  }
  async getFileHandle(name: string, opts: { create?: boolean } = {}) {
    const n = this.children.get(name);
    if (n?.kind === 'file') return n;
    if (n) throw typeMismatch(name);
    if (!opts.create) throw notFound(name);
    const f = new MemoryFile(name);
    this.children.set(name, f);
    return f;
  }
  async *entries(): AsyncGenerator<[string, Node]> {
    if (this.failListing) throw Object.assign(new Error('not allowed'), { name: 'NotAllowedError' });
    for (const e of this.children) yield e;
  }
  async isSameEntry(other: unknown) {
    return other === this;
  }
  /** Reads a file's text by "/"-path, or undefined. */
  read(path: string): string | undefined {
    let n: Node | undefined = this;
    for (const p of path.split('/')) n = n?.kind === 'directory' ? n.children.get(p) : undefined;
    return n?.kind === 'file' ? n.content : undefined;
  }
}

export const asDir = (d: MemoryDirectory) => d as unknown as FileSystemDirectoryHandle;
export const asFile = (f: MemoryFile) => f as unknown as FileSystemFileHandle;
