// The text-recognition engine's code and English data, fetched from the package mirror named in
// ENDPOINTS.ocrAssets at exact versions. Code is run only when its SHA-256 digest matches the one
// pinned here: the engine's core and its worker script are joined into one worker script, so the
// worker itself loads nothing; the data is handed to the worker as bytes.
import { sha256 } from '@noble/hashes/sha2';
import { ENDPOINTS } from '../config/endpoints';
import { bytesToBase64 } from '../platform';

export const OCR_FILES = {
  worker: 'tesseract.js@7.0.0/dist/worker.min.js',
  core: 'tesseract.js-core@7.0.0/tesseract-core-lstm.wasm.js',
  coreSimd: 'tesseract.js-core@7.0.0/tesseract-core-simd-lstm.wasm.js',
  english: '@tesseract.js-data/eng@1.0.0/4.0.0_best_int/eng.traineddata.gz',
} as const;

/** sha256-<base64> of each code file, as published at the pinned versions. */
export const OCR_DIGESTS: Record<'worker' | 'core' | 'coreSimd', string> = {
  worker: 'sha256-V2t99+M5PhN+UYSTV8mttT/nrBu2m/oGzz1hUg8YLG0=',
  core: 'sha256-7vX4svjiDhUGgLIK2uxKYLq6/uOtvoqUWDyB/uRuhoA=',
  coreSimd: 'sha256-xYtGpMeWwLivzPd1kdW4dbaJa0XUArvOjKpvU2JEezg=',
};

/** Files larger than this are refused before they are read to the end. */
const MAX_ASSET_BYTES = 64 * 1024 * 1024;

export const digestOf = (bytes: Uint8Array) => `sha256-${bytesToBase64(sha256(bytes))}`;

export const assetUrl = (file: string, base = ENDPOINTS.ocrAssets) => `${base.replace(/\/+$/, '')}/${file}`;

async function fetchBytes(url: string): Promise<Uint8Array> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch (error) {
    throw new Error(`The text-recognition engine could not be downloaded from ${url} (${String(error)}).`);
  }
  if (!response.ok) throw new Error(`The text-recognition engine could not be downloaded from ${url} (status ${response.status}).`);
  const length = Number(response.headers.get('content-length') ?? 0);
  if (length > MAX_ASSET_BYTES) throw new Error(`${url} is larger than expected; it was not used.`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length > MAX_ASSET_BYTES) throw new Error(`${url} is larger than expected; it was not used.`);
  return bytes;
}

/** Fetches a code file and gives its text only when its digest is the pinned one. */
export async function fetchVerified(file: string, digest: string, base?: string): Promise<string> {
  const url = assetUrl(file, base);
  const bytes = await fetchBytes(url);
  const actual = digestOf(bytes);
  if (actual !== digest) {
    throw new Error(`The text-recognition engine file ${url} does not match its expected digest; it was not run.`);
  }
  return new TextDecoder().decode(bytes);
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
    const core = hasSimd() ? ('coreSimd' as const) : ('core' as const);
    const [coreText, workerText, english] = await Promise.all([
      fetchVerified(OCR_FILES[core], OCR_DIGESTS[core]),
      fetchVerified(OCR_FILES.worker, OCR_DIGESTS.worker),
      fetchBytes(assetUrl(OCR_FILES.english)),
    ]);
    // The core defines TesseractCore first, so the worker script finds it and imports nothing.
    const script = new Blob([coreText, '\n;\n', LANGUAGE_NAME_FIX, '\n;\n', workerText], { type: 'text/javascript' });
    return { workerUrl: URL.createObjectURL(script), english };
  })();
  loaded.catch(() => {
    loaded = null;
  });
  return loaded;
}
