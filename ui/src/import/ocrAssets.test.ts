// The pinned engine files are the ones the installed packages ship, and a file whose bytes differ
// from its pin is never handed on.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { digestOf, fetchVerified, OCR_DIGESTS, OCR_FILES } from './ocrAssets';

const modules = path.resolve(__dirname, '../../node_modules');
const local = (file: string) => {
  const [, pkg, rest] = /^(@?[^@]+)@[^/]+\/(.*)$/.exec(file) ?? [];
  return path.join(modules, pkg, rest);
};

afterEach(() => vi.unstubAllGlobals());

describe('OCR engine files', () => {
  it('pins the installed versions and their digests', () => {
    const version = (pkg: string) => JSON.parse(fs.readFileSync(path.join(modules, pkg, 'package.json'), 'utf8')).version;
    expect(OCR_FILES.worker).toContain(`tesseract.js@${version('tesseract.js')}/`);
    expect(OCR_FILES.core).toContain(`tesseract.js-core@${version('tesseract.js-core')}/`);
    for (const key of ['worker', 'core', 'coreSimd'] as const) {
      expect(digestOf(new Uint8Array(fs.readFileSync(local(OCR_FILES[key])))), key).toBe(OCR_DIGESTS[key]);
    }
  });

  it('hands on a file only when its digest matches', async () => {
    const body = fs.readFileSync(local(OCR_FILES.worker));
    const served = (bytes: Uint8Array) => vi.fn(async () => new Response(bytes as Uint8Array<ArrayBuffer>, { status: 200 }));
    vi.stubGlobal('fetch', served(body));
    expect(await fetchVerified(OCR_FILES.worker, OCR_DIGESTS.worker, 'http://127.0.0.1:1')).toBe(body.toString('utf8'));
    const tampered = Buffer.concat([body, Buffer.from('\n;self.evil=1;')]);
    vi.stubGlobal('fetch', served(tampered));
    await expect(fetchVerified(OCR_FILES.worker, OCR_DIGESTS.worker, 'http://127.0.0.1:1')).rejects.toThrow('does not match its expected digest');
  });
});
