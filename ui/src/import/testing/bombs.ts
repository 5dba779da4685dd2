// Small files that unpack to a great deal, for the tests of the import limits: a Word document
// whose text part unpacks to many megabytes, and a PDF whose few kilobytes hold a huge image.
import { deflateRawSync, deflateSync } from 'node:zlib';
import JSZip from 'jszip';
import { makeDocx } from './docx';

const PARAGRAPH = '<w:p><w:r><w:t>zip bomb text </w:t></w:r></w:p>';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(data: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i++) crc = CRC_TABLE[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** A zip of deflated parts, written here (the compressor of the tests' zip library is slow). */
function zipOf(parts: Array<[string, Uint8Array]>): Uint8Array {
  const chunks: Buffer[] = [];
  const central: Buffer[] = [];
  let offset = 0;
  for (const [name, data] of parts) {
    const packed = deflateRawSync(data, { level: 9 });
    const nameBytes = Buffer.from(name);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(8, 8);
    header.writeUInt32LE(crc32(data), 14);
    header.writeUInt32LE(packed.length, 18);
    header.writeUInt32LE(data.length, 22);
    header.writeUInt16LE(nameBytes.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    header.copy(entry, 10, 8, 30); // method, time, date, crc, sizes, name length
    entry.writeUInt16LE(0, 30);
    entry.writeUInt32LE(offset, 42);
    central.push(entry, nameBytes);
    chunks.push(header, nameBytes, packed);
    offset += header.length + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(parts.length, 8);
  end.writeUInt16LE(parts.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...chunks, directory, end]));
}

/** A Word document whose document part unpacks to about `size` bytes of paragraphs. */
export async function makeDocxBomb(size: number): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(await makeDocx(''));
  const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  const body = Buffer.alloc(Math.ceil(size / PARAGRAPH.length) * PARAGRAPH.length, PARAGRAPH);
  const xml = Buffer.concat([Buffer.from(`<?xml version="1.0"?><w:document xmlns:w="${W}"><w:body>`), body, Buffer.from('</w:body></w:document>')]);
  const parts: Array<[string, Uint8Array]> = [];
  for (const name of Object.keys(zip.files).filter((n) => !zip.files[n].dir && n !== 'word/document.xml')) {
    parts.push([name, await zip.files[name].async('uint8array')]);
  }
  parts.push(['word/document.xml', xml]);
  return zipOf(parts);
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

/** A one-page PDF of objects written here, each stream compressed. */
function pdfOf(content: string, image?: { width: number; height: number; data: Buffer }): Uint8Array {
  const parts: Buffer[] = [];
  const offsets: number[] = [];
  let length = 0;
  const push = (b: Buffer) => {
    parts.push(b);
    length += b.length;
  };
  const object = (n: number, head: string, stream?: Buffer) => {
    offsets[n] = length;
    if (!stream) return push(Buffer.from(`${n} 0 obj\n${head}\nendobj\n`));
    const packed = deflateSync(stream, { level: 9 });
    push(Buffer.from(`${n} 0 obj\n${head.replace('>>', ` /Filter /FlateDecode /Length ${packed.length} >>`)}\nstream\n`));
    push(packed);
    push(Buffer.from('\nendstream\nendobj\n'));
  };
  push(Buffer.from('%PDF-1.4\n'));
  object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  object(2, '<< /Type /Pages /Kids [3 0 R] /Count 1 >>');
  const xobject = image ? ' /XObject << /Im1 6 0 R >>' : '';
  object(3, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >>${xobject} >> >>`);
  object(4, '<< >>', Buffer.from(content));
  object(5, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  if (image) {
    object(6, `<< /Type /XObject /Subtype /Image /Width ${image.width} /Height ${image.height} /ColorSpace /DeviceGray /BitsPerComponent 1 >>`, image.data);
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
  return pdfOf(`${line(text, 800)}q 400 0 0 400 100 300 cm /Im1 Do Q\n`, { width: side, height: side, data });
}
