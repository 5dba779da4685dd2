// Word documents to Markdown: the document converter gives HTML (images as in-memory objects of
// their own type), its tables are reshaped so that the first row is a header row, and the HTML
// becomes Markdown.
import mammoth from 'mammoth';
import { TextError } from '../i18n/textError';
import { base64ToBytes } from '../platform';
import { checkConvertedText, checkedZip } from './limits';
import { htmlToMarkdown } from './markdown';

const P_TAG = /<\/?p[^>]*>/g;

/**
 * Tables with a header section made of the first row and a body of the others; cell content
 * loses its paragraph tags so that each cell stays on one Markdown line. The HTML is parsed into
 * a document of its own, detached from the page.
 */
export function reshapeTables(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  for (const table of Array.from(doc.querySelectorAll('table'))) {
    const rows = Array.from(table.querySelectorAll('tr'));
    if (rows.length === 0) continue;
    table.innerHTML = '';
    const thead = doc.createElement('thead');
    const tbody = doc.createElement('tbody');
    rows.forEach((row, index) => {
      const tr = doc.createElement('tr');
      for (const cell of Array.from(row.children).filter((c) => c.tagName === 'TD' || c.tagName === 'TH')) {
        const out = doc.createElement(index === 0 ? 'th' : 'td');
        out.innerHTML = cell.innerHTML.replace(P_TAG, '').trim();
        tr.appendChild(out);
      }
      (index === 0 ? thead : tbody).appendChild(tr);
    });
    table.appendChild(thead);
    if (rows.length > 1) table.appendChild(tbody);
  }
  return doc.body.innerHTML;
}

/** The converter's own failures name its zip reader and a web page; the user gets this. */
const notADocx = (cause?: unknown) => new TextError('safeguards.import_not_docx', {}, cause === undefined ? undefined : { cause });

/**
 * `storeImage` keeps an image's bytes and gives the address the Markdown refers to. Bytes the
 * converter cannot read fail with the not-a-Word-document text (the converter's error stays in `cause`).
 */
export async function convertDocxToMarkdown(
  bytes: Uint8Array,
  storeImage: (blob: Blob) => string = (blob) => URL.createObjectURL(blob),
): Promise<string> {
  // The converter reads only the archive whose sizes were checked, never the file as it came.
  const archive = await checkedZip(bytes);
  if (!archive) throw notADocx();
  const arrayBuffer = archive.buffer as ArrayBuffer;
  let html: string;
  try {
    const result = await mammoth.convertToHtml(
      // The browser build reads arrayBuffer, the Node build (tests) buffer.
      { arrayBuffer, buffer: arrayBuffer } as unknown as { arrayBuffer: ArrayBuffer },
      {
        convertImage: mammoth.images.imgElement(async (image) => {
          const data = base64ToBytes(await image.readAsBase64String());
          return { src: storeImage(new Blob([data as Uint8Array<ArrayBuffer>], { type: image.contentType })) };
        }),
      },
    );
    html = result.value;
  } catch (cause) {
    throw notADocx(cause);
  }
  return checkConvertedText(htmlToMarkdown(reshapeTables(html)));
}
