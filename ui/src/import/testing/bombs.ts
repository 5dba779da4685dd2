// Small files that unpack to a great deal, for the tests of the import limits: a Word document
// whose text part unpacks to many megabytes, and a PDF whose few kilobytes hold a huge image.
import { constants, crc32, deflateRawSync, deflateSync } from 'node:zlib';
import JSZip from 'jszip';
import { DEFLATED, entryData, readZipDirectory, writeZip, type ZipPart } from '../zip';
import { makeDocx } from './docx';

const MB = 1024 * 1024;

const PARAGRAPH = '<w:p><w:r><w:t>zip bomb text </w:t></w:r></w:p>';

const encode = (text: string) => new TextEncoder().encode(text);

/**
 * Raw deflate data of `head`, `unit` `times` over and `tail`, with its CRC. The unit is compressed
 * once and repeated: each copy ends on a full flush, so that none refers to another, and the data
 * of hundreds of megabytes is made in a moment.
 */
function repeatedDeflate(head: Uint8Array, unit: Uint8Array, times: number, tail: Uint8Array): { data: Uint8Array; crc: number; size: number } {
  const flushed = (bytes: Uint8Array) => deflateRawSync(bytes, { level: 9, finishFlush: constants.Z_FULL_FLUSH });
  const packedUnit = flushed(unit);
  let unitCrc = crc32(head);
  for (let i = 0; i < times; i++) unitCrc = crc32(unit, unitCrc);
  const data = Buffer.concat([flushed(head), ...Array<Buffer>(times).fill(packedUnit), deflateRawSync(tail, { level: 9 })]);
  return { data, crc: crc32(tail, unitCrc), size: head.length + unit.length * times + tail.length };
}

/** A zip of these parts, each deflated (or given already deflated). */
function zipOf(parts: Array<[string, Uint8Array | ReturnType<typeof repeatedDeflate>]>): Uint8Array {
  return writeZip(
    parts.map(([name, content]) => {
      const packed = content instanceof Uint8Array ? { data: deflateRawSync(content, { level: 9 }), crc: crc32(content), size: content.length } : content;
      return { name: encode(name), flags: 0, method: DEFLATED, modified: 0, ...packed };
    }),
  )!;
}

/** A Word document whose document part unpacks to about `size` bytes of paragraphs. */
export async function makeDocxBomb(size: number): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(await makeDocx(''));
  const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  const paragraphs = Math.ceil(size / PARAGRAPH.length);
  const perUnit = Math.floor(MB / PARAGRAPH.length);
  const head = encode(`<?xml version="1.0"?><w:document xmlns:w="${W}"><w:body>${PARAGRAPH.repeat(paragraphs % perUnit)}`);
  const xml = repeatedDeflate(head, encode(PARAGRAPH.repeat(perUnit)), Math.floor(paragraphs / perUnit), encode('</w:body></w:document>'));
  const parts: Array<[string, Uint8Array | typeof xml]> = [];
  for (const name of Object.keys(zip.files).filter((n) => !zip.files[n].dir && n !== 'word/document.xml')) {
    parts.push([name, await zip.files[name].async('uint8array')]);
  }
  parts.push(['word/document.xml', xml]);
  return zipOf(parts);
}

/** The zip with `count` bytes before it, its offsets unchanged: the layout of a self-extracting archive. */
export const withBytesBefore = (zip: Uint8Array, count: number): Uint8Array => new Uint8Array(Buffer.concat([Buffer.alloc(count, 0x4d), zip]));

/** The parts of a zip as its directory lists them. */
function partsOf(zip: Uint8Array): ZipPart[] {
  const directory = readZipDirectory(zip);
  if (!('entries' in directory)) throw new Error(`no zip: ${directory.fault}`);
  return directory.entries.map((entry) => ({ ...entry, data: entryData(zip, entry)! }));
}

/**
 * The zip with the part `name` of `from` added at the end of its directory, past the count its
 * end record gives: readers that go by the count never see it, those that read on do.
 */
export function withHiddenPart(zip: Uint8Array, name: string, from: Uint8Array): Uint8Array {
  const parts = partsOf(zip);
  const hidden = partsOf(from).find((p) => new TextDecoder().decode(p.name) === name);
  if (!hidden) throw new Error(`no part ${name}`);
  const out = writeZip([...parts, hidden])!;
  const view = new DataView(out.buffer);
  view.setUint16(out.length - 22 + 8, parts.length, true);
  view.setUint16(out.length - 22 + 10, parts.length, true);
  return out;
}

/**
 * The same zip with the sizes that its directory and local headers give for the part `name`
 * replaced by `declared`: a file that lies about what it unpacks to.
 */
export function withDeclaredSize(zip: Uint8Array, name: string, declared: number): Uint8Array {
  const out = zip.slice();
  const view = new DataView(out.buffer);
  const encoded = Buffer.from(name);
  for (let at = 0; at + 46 < out.length; at++) {
    const signature = view.getUint32(at, true);
    const [nameAt, sizeAt] = signature === 0x02014b50 ? [46, 24] : signature === 0x04034b50 ? [30, 22] : [0, 0];
    if (!nameAt) continue;
    const length = view.getUint16(at + (signature === 0x02014b50 ? 28 : 26), true);
    if (length === encoded.length && Buffer.from(out.subarray(at + nameAt, at + nameAt + length)).equals(encoded)) {
      view.setUint32(at + sizeAt, declared, true);
    }
  }
  return out;
}

/** The zlib form of raw deflate data (the compression PDF streams use). */
function zlibOf({ data, adler }: { data: Uint8Array; adler: number }): Buffer {
  const check = Buffer.alloc(4);
  check.writeUInt32BE(adler >>> 0);
  return Buffer.concat([Buffer.from([0x78, 0xda]), data, check]);
}

const ADLER_BASE = 65521;

function adler32(bytes: Uint8Array, adler = 1): number {
  let [a, b] = [adler & 0xffff, adler >>> 16];
  for (let i = 0; i < bytes.length; i++) {
    a = (a + bytes[i]) % ADLER_BASE;
    b = (b + a) % ADLER_BASE;
  }
  return ((b << 16) | a) >>> 0;
}

/** The checksum of two pieces one after the other, from theirs and the second's length. */
function adler32Combine(first: number, second: number, secondLength: number): number {
  const rem = secondLength % ADLER_BASE;
  const a1 = first & 0xffff;
  const a = (a1 + (second & 0xffff) + ADLER_BASE - 1) % ADLER_BASE;
  const b = ((rem * a1) % ADLER_BASE + (first >>> 16) + (second >>> 16) + ADLER_BASE - rem) % ADLER_BASE;
  return ((b << 16) | a) >>> 0;
}

/**
 * A PDF of objects written here, one page for each content (text operators, or a stream already
 * compressed), each stream compressed; an image is drawable on every page as /Im1.
 */
function pdfOf(pages: Array<string | { compressed: Buffer }>, image?: { width: number; height: number; data: Buffer }): Uint8Array {
  const parts: Buffer[] = [];
  const offsets: number[] = [];
  let length = 0;
  const push = (b: Buffer) => {
    parts.push(b);
    length += b.length;
  };
  const object = (n: number, head: string, stream?: Buffer | string | { compressed: Buffer }) => {
    offsets[n] = length;
    if (stream === undefined) return push(Buffer.from(`${n} 0 obj\n${head}\nendobj\n`));
    const packed = typeof stream === 'object' && 'compressed' in stream ? stream.compressed : deflateSync(stream, { level: 9 });
    push(Buffer.from(`${n} 0 obj\n${head.replace('>>', ` /Filter /FlateDecode /Length ${packed.length} >>`)}\nstream\n`));
    push(packed);
    push(Buffer.from('\nendstream\nendobj\n'));
  };
  push(Buffer.from('%PDF-1.4\n'));
  const pageIds = pages.map((_, i) => 4 + 2 * i);
  const imageId = 4 + 2 * pages.length;
  object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  object(2, `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages.length} >>`);
  object(3, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const xobject = image ? ` /XObject << /Im1 ${imageId} 0 R >>` : '';
  pages.forEach((content, i) => {
    object(pageIds[i], `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents ${pageIds[i] + 1} 0 R /Resources << /Font << /F1 3 0 R >>${xobject} >> >>`);
    object(pageIds[i] + 1, '<< >>', content);
  });
  if (image) {
    object(imageId, `<< /Type /XObject /Subtype /Image /Width ${image.width} /Height ${image.height} /ColorSpace /DeviceGray /BitsPerComponent 1 >>`, image.data);
  }
  const xref = length;
  const count = offsets.length;
  push(Buffer.from(`xref\n0 ${count}\n0000000000 65535 f \n${offsets.slice(1).map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`));
  push(Buffer.from(`trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`));
  return new Uint8Array(Buffer.concat(parts));
}

const line = (text: string, y: number) => `BT /F1 12 Tf 50 ${y} Td (${text}) Tj ET\n`;

/** A page with a line of text and one black-and-white image of `side` x `side` pixels. */
export function makeHugeImagePdf(side: number, text = 'A page with a huge picture below.'): Uint8Array {
  const rowBytes = Math.ceil(side / 8);
  const data = Buffer.alloc(rowBytes * side, 0x55);
  return pdfOf([`${line(text, 800)}q 400 0 0 400 100 300 cm /Im1 Do Q\n`], { width: side, height: side, data });
}

/**
 * A page of text, then a page whose content stream of `size` bytes is long work for the PDF
 * engine and nothing else: operators it does not know, which it skips one by one (the file
 * itself stays small).
 */
export function makeSlowPagePdf(size: number): Uint8Array {
  const unit = encode('zz '.repeat(Math.floor(MB / 3)));
  const times = Math.ceil(size / unit.length);
  const head = encode('');
  const tail = encode('\n');
  const raw = repeatedDeflate(head, unit, times, tail);
  let adler = adler32(head);
  const unitAdler = adler32(unit);
  for (let i = 0; i < times; i++) adler = adler32Combine(adler, unitAdler, unit.length);
  adler = adler32Combine(adler, adler32(tail), tail.length);
  return pdfOf([line('The first page carries enough text to be read as it is, with no recognition.', 800), { compressed: zlibOf({ data: raw.data, adler }) }]);
}
