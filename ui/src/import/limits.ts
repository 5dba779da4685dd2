// What an import may take in memory. A file is judged before it is unpacked: a Word document by
// the sizes its zip directory gives for its parts (and each part is checked to unpack to no more
// than it declares), and every converted text by its size before it reaches the editor.

import { TextError } from '../i18n/textError';
import { DEFLATED, entryData, readZipDirectory, STORED, writeZip, type ZipPart } from './zip';

const MB = 1024 * 1024;

/** The largest text an import puts into the editor (a web address's answer, a converted file). */
export const IMPORT_TEXT_LIMIT = 10 * MB;
/** What the parts of a Word document may unpack to, all together. */
export const DOCX_UNPACK_LIMIT = 100 * MB;

/** A file the import refuses because of its size: the user's text is `key` with `params`; the message is its English. */
export class ImportLimitError extends TextError {
  constructor(
    override readonly key: 'safeguards.import_converted_too_large' | 'safeguards.import_word_too_large' | 'safeguards.import_word_unreadable',
    limit: number,
  ) {
    super(key, { size: limit / MB });
    this.name = 'ImportLimitError';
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

/** Compressed input is fed in pieces this large, so that no piece unpacks to more than ~16 MB. */
const INFLATE_PIECE = 16 * 1024;

/** How many bytes a deflated part unpacks to, reading no further than `limit` + 1; null when it is damaged. */
async function inflatedSize(data: Uint8Array, limit: number): Promise<number | null> {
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
    return null; // damaged data
  } finally {
    await reader.cancel().catch(() => {});
  }
}

/**
 * The archive a Word document's converter is given: the parts its directory lists, written anew,
 * so that the converter reads nothing that was not checked here. Refuses parts that unpack to
 * more than `limit` bytes, judged by the sizes the directory declares; each compressed part is
 * then unpacked once, counting only, and refused when it holds more than it declares. A directory
 * that is not where the end record says cannot be checked and is refused. Null when the bytes are
 * no zip or a damaged one.
 */
export async function checkedZip(bytes: Uint8Array, limit = DOCX_UNPACK_LIMIT): Promise<Uint8Array | null> {
  const directory = readZipDirectory(bytes);
  if ('fault' in directory) {
    if (directory.fault === 'misplaced-directory') throw new ImportLimitError('safeguards.import_word_unreadable', limit);
    return null;
  }
  const { entries } = directory;
  const refused = new ImportLimitError('safeguards.import_word_too_large', limit);
  if (entries.reduce((sum, e) => sum + e.size, 0) > limit) throw refused;
  // Parts that share their data would be copied once each: a file of a few kilobytes could
  // otherwise be written out at many times its size.
  if (entries.reduce((sum, e) => sum + e.compressedSize, 0) > bytes.length) return null;
  const parts: ZipPart[] = [];
  for (const entry of entries) {
    const data = entryData(bytes, entry);
    if (!data || (entry.method !== STORED && entry.method !== DEFLATED)) return null;
    const unpacked = entry.method === STORED ? data.length : await inflatedSize(data, entry.size);
    if (unpacked === null) return null;
    if (unpacked > entry.size) throw refused;
    parts.push({ ...entry, data });
  }
  return writeZip(parts);
}

/** Images of a PDF larger than this many pixels are left out (the engine's own limit). */
export const PDF_MAX_IMAGE_PIXELS = 50_000_000;
/** Larger images are scaled down in the PDF engine's worker to fit a canvas of this size. */
export const PDF_CANVAS_MAX_BYTES = 64 * MB;
/** The largest bitmap the import draws in the page: an image or a page for text recognition. */
export const MAX_CANVAS_PIXELS = PDF_CANVAS_MAX_BYTES / 4;
