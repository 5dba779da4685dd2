// The pinned engine files are the ones the installed packages ship (the build copies exactly
// those), and a file whose bytes differ from its pin is never handed on.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { assetUrl, digestOf, fetchVerified, OCR_DIGESTS, OCR_FILES } from './ocrAssets';

const require = createRequire(path.resolve(__dirname, '../../package.json'));
const installed = (file: keyof typeof OCR_FILES) => fs.readFileSync(require.resolve(OCR_FILES[file].source));

afterEach(() => vi.unstubAllGlobals());

describe('OCR engine files', () => {
  it('pins the digests of the installed files and serves them from the program itself', () => {
    for (const key of ['worker', 'core', 'english'] as const) {
      expect(digestOf(new Uint8Array(installed(key))), key).toBe(OCR_DIGESTS[key]);
    }
    expect(assetUrl(OCR_FILES.english.name, './ocr/')).toBe('./ocr/eng.traineddata.gzip');
  });

  it('hands on a file only when its digest matches', async () => {
    const served = (bytes: Uint8Array) => vi.fn(async () => new Response(bytes as Uint8Array<ArrayBuffer>, { status: 200 }));
    for (const key of ['worker', 'english'] as const) {
      const body = installed(key);
      vi.stubGlobal('fetch', served(body));
      expect(Buffer.from(await fetchVerified(key, 'http://127.0.0.1:1')).equals(body), key).toBe(true);
      const tampered = Buffer.concat([body, Buffer.from('\n;self.evil=1;')]);
      vi.stubGlobal('fetch', served(tampered));
      await expect(fetchVerified(key, 'http://127.0.0.1:1'), key).rejects.toThrow('does not match its expected digest');
    }
  });
});
