// What an import may take in memory. A file is judged before it is unpacked: a Word document by
// the sizes its zip directory gives for its parts (and each part is checked to unpack to no more
// than it declares), and every converted text by its size before it reaches the editor.

import { lookup } from '../i18n/translate';
import english from '../locales/en.json';

const MB = 1024 * 1024;

/** The largest text an import puts into the editor (a web address's answer, a converted file). */
export const IMPORT_TEXT_LIMIT = 10 * MB;
/** What the parts of a Word document may unpack to, all together. */
export const DOCX_UNPACK_LIMIT = 100 * MB;

/** A file the import refuses because of its size: the user's text is `key` with `params`; the message is its English. */
export class ImportLimitError extends Error {
  readonly params: { size: number };
  constructor(
    readonly key: 'safeguards.import_converted_too_large' | 'safeguards.import_word_too_large',
    limit: number,
  ) {
    const params = { size: limit / MB };
    super(lookup(english, key)!.replace('{{size}}', String(params.size)));
    this.name = 'ImportLimitError';
    this.params = params;
  }
}

export const textTooLarge = (limit = IMPORT_TEXT_LIMIT) => new ImportLimitError('safeguards.import_converted_too_large', limit);

/** Size in bytes of a text as UTF-8, counted without encoding it. */
export function utf8Size(text: string): number {
  let size = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdfff) size += 1; // a surrogate pair is 4 bytes
    else if (c >= 0x800) size += 2;
    else if (c >= 0x80) size += 1;
  }
  return size;
}

/** Refuses a converted text past the limit. */
export function checkConvertedText(text: string, limit = IMPORT_TEXT_LIMIT): string {
  if (text.length > limit || utf8Size(text) > limit) throw textTooLarge(limit);
  return text;
}

interface ZipEntry {
  name: string;
  method: number;
  compressedSize: number;
  size: number;
  localHeader: number;
}

const EOCD = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_EOCD = 0x06064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const FULL32 = 0xffffffff;

/** The entries of a zip's central directory, or null when it has none that can be read. */
export function zipEntries(bytes: Uint8Array): ZipEntry[] | null {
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
  if (end < 0) return null;
  let count = u16(end + 10);
  let offset = u32(end + 16);
  if ((count === 0xffff || offset === FULL32) && end >= 20 && u32(end - 20) === ZIP64_LOCATOR) {
    const record = u64(end - 20 + 8);
    if (record + 56 > bytes.length || u32(record) !== ZIP64_EOCD) return null;
    count = u64(record + 32);
    offset = u64(record + 48);
  }
  const entries: ZipEntry[] = [];
  let at = offset;
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || u32(at) !== CENTRAL) return null;
    const nameLength = u16(at + 28);
    const extraLength = u16(at + 30);
    const commentLength = u16(at + 32);
    const entry: ZipEntry = {
      name: new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength)),
      method: u16(at + 10),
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
  return entries;
}

/** Compressed input is fed in pieces this large, so that no piece unpacks to more than ~16 MB. */
const INFLATE_PIECE = 16 * 1024;

/** How many bytes a deflated part unpacks to, reading no further than `limit` + 1. */
async function inflatedSize(data: Uint8Array, limit: number): Promise<number> {
  let at = 0;
  const input = new ReadableStream<Uint8Array<ArrayBuffer>>({
    pull(controller) {
      if (at >= data.length) return controller.close();
      controller.enqueue(data.slice(at, at + INFLATE_PIECE) as Uint8Array<ArrayBuffer>);
      at += INFLATE_PIECE;
    },
  });
  const stream = input.pipeThrough(new DecompressionStream('deflate-raw'));
  const reader = stream.getReader();
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return size;
      size += value.length;
      if (size > limit) return size;
    }
  } catch {
    return size; // damaged data: the converter reports it
  } finally {
    await reader.cancel().catch(() => {});
  }
}

/**
 * Refuses a zip whose parts unpack to more than `limit` bytes, judged by the sizes its directory
 * declares; each compressed part is then unpacked once, counting only, and refused when it holds
 * more than it declares. A file that is no zip passes: the converter says what is wrong with it.
 */
export async function checkZipUnpackSize(bytes: Uint8Array, limit = DOCX_UNPACK_LIMIT): Promise<void> {
  const entries = zipEntries(bytes);
  if (!entries) return;
  const declared = entries.reduce((sum, e) => sum + e.size, 0);
  const refused = new ImportLimitError('safeguards.import_word_too_large', limit);
  if (declared > limit) throw refused;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (const entry of entries) {
    if (entry.method !== 8 || entry.localHeader + 30 > bytes.length || view.getUint32(entry.localHeader, true) !== LOCAL) continue;
    const start = entry.localHeader + 30 + view.getUint16(entry.localHeader + 26, true) + view.getUint16(entry.localHeader + 28, true);
    const data = bytes.subarray(start, Math.min(bytes.length, start + entry.compressedSize));
    if ((await inflatedSize(data, entry.size)) > entry.size) throw refused;
  }
}

/** Images of a PDF larger than this many pixels are left out (the engine's own limit). */
export const PDF_MAX_IMAGE_PIXELS = 50_000_000;
/** Larger images are scaled down in the PDF engine's worker to fit a canvas of this size. */
export const PDF_CANVAS_MAX_BYTES = 64 * MB;
/** The largest bitmap the import draws in the page: an image or a page for text recognition. */
export const MAX_CANVAS_PIXELS = PDF_CANVAS_MAX_BYTES / 4;
