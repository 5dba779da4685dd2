// "Import MD": the text at a web address becomes the editor text. The answer is data only: a
// Markdown or plain text is taken as it is, a web page is converted to Markdown on a detached
// document (nothing of it runs or loads), anything else is refused, and so is an answer past the
// size limit.
import type { AppStore } from '../app';
import { TextError } from '../i18n/textError';
import { createLogger } from '../platform';
import { htmlToMarkdown } from './markdown';
import { replaceDocument } from './replace';

const log = createLogger('', { always: true });

export const URL_IMPORT_LIMIT = 10 * 1024 * 1024;

const HTML_TYPES = new Set(['text/html', 'application/xhtml+xml']);
const TEXT_TYPES = new Set(['application/markdown', 'application/x-markdown', 'application/json', 'application/octet-stream', '']);
const tooLarge = (limit: number) => new TextError('safeguards.import_address_too_large', { size: limit / (1024 * 1024) });
const isTextType = (type: string) => type.startsWith('text/') || TEXT_TYPES.has(type) || HTML_TYPES.has(type);

async function readCapped(response: Response, limit: number): Promise<Uint8Array> {
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      throw tooLarge(limit);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/** The Markdown at an address (relative ones resolve against the page). */
export async function fetchMarkdown(address: string, limit = URL_IMPORT_LIMIT): Promise<string> {
  const url = new URL(address, document.baseURI).href;
  let response: Response;
  try {
    response = await fetch(url);
  } catch (error) {
    // A refused cross-origin answer and an unreachable host look alike to the page.
    throw new TextError('safeguards.import_address_unreachable', { error: String(error) });
  }
  if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
  const contentType = response.headers.get('content-type') ?? '';
  const type = contentType.split(';')[0].trim().toLowerCase();
  if (!isTextType(type)) throw new TextError('safeguards.import_address_not_text', { type });
  if (Number(response.headers.get('content-length') ?? 0) > limit) {
    throw tooLarge(limit);
  }
  const bytes = await readCapped(response, limit);
  if (bytes.includes(0)) throw new TextError('safeguards.import_address_binary');
  const charset = /charset=([^;]+)/i.exec(contentType)?.[1]?.trim().replace(/^"|"$/g, '');
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(charset || 'utf-8', { fatal: !charset });
  } catch {
    // A character set this browser does not know is no character set at all.
    decoder = new TextDecoder('utf-8', { fatal: true });
  }
  let text: string;
  try {
    text = decoder.decode(bytes);
  } catch {
    throw new TextError('safeguards.import_address_not_utf8');
  }
  return HTML_TYPES.has(type) ? htmlToMarkdown(text, { dropPageChrome: true }) : text;
}

/** Imports the address; true once the text is in the editor (the dialog then closes). */
export async function importMarkdownFromUrl(store: Pick<AppStore, 'getState' | 'actions'>, address: string): Promise<boolean> {
  const app = store.actions;
  let text: string;
  try {
    text = await fetchMarkdown(address);
  } catch (error) {
    log.error('Import error', error);
    app.showToast(`${app.text('toasts.import_error')}: ${error instanceof TextError ? app.text(error.key, error.params) : String(error)}`, 'error');
    return false;
  }
  return replaceDocument(store, text, { detach: false, source: address, onReplaced: () => app.notify('toasts.import_success', undefined, 'success') });
}
