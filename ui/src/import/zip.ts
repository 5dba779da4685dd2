// The zip container of Word documents: its directory as the end record places it, and a zip
// written from given parts. Reading never searches: a directory that is not where the end
// record says is reported as such, not looked for elsewhere.

export interface ZipEntry {
  /** The name as stored (its bytes, undecoded). */
  name: Uint8Array;
  flags: number;
  method: number;
  /** Time and date of the last change, in the format's packed form. */
  modified: number;
  crc: number;
  compressedSize: number;
  size: number;
  localHeader: number;
}

/** What reading a directory found: its entries, or why there are none. */
export type ZipDirectory =
  | { entries: ZipEntry[] }
  /** No end record: the bytes are no zip, or one cut short. */
  | { fault: 'no-end-record' }
  /** An end record whose directory is not where it says (bytes before the archive, a damaged file). */
  | { fault: 'misplaced-directory' };

const EOCD = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_EOCD = 0x06064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const FULL32 = 0xffffffff;
const FULL16 = 0xffff;

export const STORED = 0;
export const DEFLATED = 8;
/** Flag bit: the sizes follow the data instead of standing in the local header. */
const DATA_DESCRIPTOR = 0x0008;

/** The entries of a zip's central directory, read where its end record places it. */
export function readZipDirectory(bytes: Uint8Array): ZipDirectory {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  const u64 = (at: number) => u32(at) + u32(at + 4) * 2 ** 32;
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (u32(at) === EOCD) {
      end = at;
      break;
    }
  }
  if (end < 0) return { fault: 'no-end-record' };
  const misplaced = { fault: 'misplaced-directory' } as const;
  let count = u16(end + 10);
  let offset = u32(end + 16);
  if (count === FULL16 || offset === FULL32) {
    if (end < 20 || u32(end - 20) !== ZIP64_LOCATOR) return misplaced;
    const record = u64(end - 20 + 8);
    if (record + 56 > bytes.length || u32(record) !== ZIP64_EOCD) return misplaced;
    count = u64(record + 32);
    offset = u64(record + 48);
  }
  const entries: ZipEntry[] = [];
  let at = offset;
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || u32(at) !== CENTRAL) return misplaced;
    const nameLength = u16(at + 28);
    const extraLength = u16(at + 30);
    const commentLength = u16(at + 32);
    if (at + 46 + nameLength + extraLength + commentLength > bytes.length) return misplaced;
    const entry: ZipEntry = {
      name: bytes.slice(at + 46, at + 46 + nameLength),
      flags: u16(at + 8),
      method: u16(at + 10),
      modified: u32(at + 12),
      crc: u32(at + 16),
      compressedSize: u32(at + 20),
      size: u32(at + 24),
      localHeader: u32(at + 42),
    };
    // Sizes and offset past 4 GB stand in the zip64 extra field, in this order, when full.
    for (let x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength; ) {
      const id = u16(x);
      const length = u16(x + 2);
      if (id === 0x0001) {
        let field = x + 4;
        for (const key of ['size', 'compressedSize', 'localHeader'] as const) {
          if (entry[key] !== FULL32) continue;
          if (field + 8 > x + 4 + length) break;
          entry[key] = u64(field);
          field += 8;
        }
      }
      x += 4 + length;
    }
    entries.push(entry);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return { entries };
}

/** The stored (still compressed) data of an entry, or null when its local header or data lie outside the bytes. */
export function entryData(bytes: Uint8Array, entry: ZipEntry): Uint8Array | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const at = entry.localHeader;
  if (at + 30 > bytes.length || view.getUint32(at, true) !== LOCAL) return null;
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (start + entry.compressedSize > bytes.length) return null;
  return bytes.subarray(start, start + entry.compressedSize);
}

/** A part to write: an entry's fields with its stored data. */
export type ZipPart = Omit<ZipEntry, 'localHeader' | 'compressedSize'> & { data: Uint8Array };

/** The most a zip without its 64-bit records can hold: entries, and bytes before its end record. */
export const ZIP32_MAX_ENTRIES = FULL16 - 1;
const ZIP32_MAX_OFFSET = FULL32 - 1;

/**
 * A zip of these parts in this order, each data as given (already compressed by `method`), with
 * no extra fields, comments or data descriptors. Null when it would need the 64-bit records.
 */
export function writeZip(parts: ZipPart[]): Uint8Array | null {
  if (parts.length > ZIP32_MAX_ENTRIES) return null;
  const locals = parts.reduce((n, p) => n + 30 + p.name.length + p.data.length, 0);
  const directory = parts.reduce((n, p) => n + 46 + p.name.length, 0);
  if (locals + directory > ZIP32_MAX_OFFSET || parts.some((p) => p.size > ZIP32_MAX_OFFSET)) return null;
  const out = new Uint8Array(locals + directory + 22);
  const view = new DataView(out.buffer);
  const fields = (at: number, p: ZipPart) => {
    view.setUint16(at, p.flags & ~DATA_DESCRIPTOR, true);
    view.setUint16(at + 2, p.method, true);
    view.setUint32(at + 4, p.modified, true);
    view.setUint32(at + 8, p.crc, true);
    view.setUint32(at + 12, p.data.length, true);
    view.setUint32(at + 16, p.size, true);
    view.setUint16(at + 20, p.name.length, true);
  };
  let at = 0;
  let central = locals;
  for (const p of parts) {
    view.setUint32(at, LOCAL, true);
    view.setUint16(at + 4, 20, true);
    fields(at + 6, p);
    out.set(p.name, at + 30);
    out.set(p.data, at + 30 + p.name.length);
    view.setUint32(central, CENTRAL, true);
    view.setUint16(central + 4, 20, true);
    view.setUint16(central + 6, 20, true);
    fields(central + 8, p);
    view.setUint32(central + 42, at, true);
    out.set(p.name, central + 46);
    at += 30 + p.name.length + p.data.length;
    central += 46 + p.name.length;
  }
  view.setUint32(central, EOCD, true);
  view.setUint16(central + 8, parts.length, true);
  view.setUint16(central + 10, parts.length, true);
  view.setUint32(central + 12, directory, true);
  view.setUint32(central + 16, locals, true);
  return out;
}
