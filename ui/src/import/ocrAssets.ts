// The text-recognition engine's code and English data, served from the program's own assets
// (ENDPOINTS.ocrAssets; copied from the installed packages when the interface is built). Each file
// is used only when its SHA-256 digest matches the one pinned here: the engine's core and its
// worker script are joined into one worker script, so the worker itself loads nothing; the data is
// handed to the worker as bytes.
import { sha256 } from '@noble/hashes/sha2';
import { ENDPOINTS } from '../config/endpoints';
import { TextError } from '../i18n/textError';
import { bytesToBase64 } from '../platform';
import { OCR_FILES, type OcrFile } from './ocrFiles';

export { OCR_FILES };

/** sha256-<base64> of each file, as the installed packages ship it. */
export const OCR_DIGESTS: Record<OcrFile, string> = {
  worker: 'sha256-V2t99+M5PhN+UYSTV8mttT/nrBu2m/oGzz1hUg8YLG0=',
  core: 'sha256-xYtGpMeWwLivzPd1kdW4dbaJa0XUArvOjKpvU2JEezg=',
  english: 'sha256-RbTLNGckrBd08cNvQvGCuIe82yjr5j5v/5CsQfP8/5E=',
};

/** Files larger than this are refused before they are read to the end. */
const MAX_ASSET_BYTES = 64 * 1024 * 1024;

export const digestOf = (bytes: Uint8Array) => `sha256-${bytesToBase64(sha256(bytes))}`;

export const assetUrl = (file: string, base = ENDPOINTS.ocrAssets) => `${base.replace(/\/+$/, '')}/${file}`;

async function fetchBytes(url: string): Promise<Uint8Array<ArrayBuffer>> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch (error) {
    throw new TextError('safeguards.ocr_engine_unreachable', { url, reason: String(error) });
  }
  if (!response.ok) throw new TextError('safeguards.ocr_engine_status', { url, status: response.status });
  const length = Number(response.headers.get('content-length') ?? 0);
  if (length > MAX_ASSET_BYTES) throw new TextError('safeguards.ocr_file_too_large', { url });
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length > MAX_ASSET_BYTES) throw new TextError('safeguards.ocr_file_too_large', { url });
  return bytes;
}

/** Fetches one of the engine's files and gives its bytes only when its digest is the pinned one. */
export async function fetchVerified(file: OcrFile, base?: string): Promise<Uint8Array<ArrayBuffer>> {
  const url = assetUrl(OCR_FILES[file].name, base);
  const bytes = await fetchBytes(url);
  if (digestOf(bytes) !== OCR_DIGESTS[file]) {
    throw new TextError('safeguards.ocr_file_digest', { url });
  }
  return bytes;
}

// A minimal module using a SIMD instruction: it validates only where WebAssembly has SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
const hasSimd = () => {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
};

/**
 * The worker names a language handed over as data by its bytes instead of its code when it
 * initialises; this listener, registered before the worker's own, puts the code back.
 */
export const LANGUAGE_NAME_FIX = `self.addEventListener('message', function (event) {
  var packet = event.data;
  if (packet && packet.action === 'initialize' && packet.payload && Array.isArray(packet.payload.langs)) {
    packet.payload.langs = packet.payload.langs.map(function (l) { return typeof l === 'string' ? l : l.code; });
  }
});`;

export interface OcrAssets {
  /** Address of the checked worker script (core and worker joined), an in-memory object. */
  workerUrl: string;
  /** The English recognition data (gzip-compressed). */
  english: Uint8Array;
}

let loaded: Promise<OcrAssets> | null = null;

/** The checked engine, fetched once per session; a failed fetch is tried again next time. */
export function loadOcrAssets(): Promise<OcrAssets> {
  loaded ??= (async () => {
    if (!hasSimd()) throw new TextError('safeguards.ocr_needs_simd');
    const [core, worker, english] = await Promise.all([fetchVerified('core'), fetchVerified('worker'), fetchVerified('english')]);
    // The core defines TesseractCore first, so the worker script finds it and imports nothing.
    const script = new Blob([core, '\n;\n', LANGUAGE_NAME_FIX, '\n;\n', worker], { type: 'text/javascript' });
    return { workerUrl: URL.createObjectURL(script), english };
  })();
  loaded.catch(() => {
    loaded = null;
  });
  return loaded;
}
