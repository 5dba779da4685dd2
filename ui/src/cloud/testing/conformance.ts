// One conformance suite for every storage provider: list, upload text and bytes, download both
// back byte-exact, update, delete, errors mapped to CloudError codes, bounded retries. A provider
// test calls `providerConformance` with a setup that gives the provider (and, for services, a way
// to inject a fault into the next matching request).
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { CloudErrorHandler } from '../storage/errors';
import type { CloudStorageProvider } from '../storage/types';

export interface ConformanceFault {
  status: number;
  /** Which operation's request fails: a download, an upload or a listing. */
  operation: 'download' | 'upload' | 'list';
  times?: number;
}

export interface ConformanceSetup {
  provider: CloudStorageProvider;
  /** Fails the next `times` requests of an operation with the HTTP status (services only). */
  inject?: (fault: ConformanceFault) => void;
}

const TEXT = '# Grüße\n\n- [x] naïve café ✓\n';
// An encrypted note's bytes: the header, then bytes that are not UTF-8.
const BYTES = Uint8Array.from([...new TextEncoder().encode('QVLT02'), 0, 255, 254, 128, 10, 13, 0xc3, 0x28, 7]);

export function providerConformance(label: string, setup: () => Promise<ConformanceSetup>): void {
  describe(`${label}: provider contract`, () => {
    let s: ConformanceSetup;
    let folder: string;

    beforeAll(async () => {
      s = await setup();
      expect(await s.provider.isAuthenticated()).toBe(true);
      folder = await s.provider.createApplicationFolder();
      expect(await s.provider.createApplicationFolder()).toBe(folder);
    });

    it('uploads text and bytes, lists them, and downloads both back unchanged', async () => {
      const p = s.provider;
      const note = await p.uploadFile(folder, 'Conformance note.md', TEXT);
      const secret = await p.uploadFile(folder, 'Conformance secret.qvlt', BYTES);
      for (const f of [note, secret]) {
        expect(f.id).toBeTruthy();
        expect(f.name).toBeTruthy();
        expect(f.modifiedTime).toBeInstanceOf(Date);
      }

      const listed = await p.listFiles(folder);
      const byId = new Map(listed.map((f) => [f.id, f]));
      expect(byId.get(note.id)?.name).toBe(note.name);
      expect(byId.get(secret.id)?.name).toBe(secret.name);

      expect(await p.downloadFile(note.id)).toBe(TEXT);
      const back = await p.downloadFile(secret.id);
      expect(back).toBeInstanceOf(Uint8Array);
      expect(Array.from(back as Uint8Array)).toEqual(Array.from(BYTES));
    });

    it('updates content in place and deletes', async () => {
      const p = s.provider;
      const f = await p.uploadFile(folder, 'Conformance update.md', 'first');
      const updated = await p.updateFile(f.id, 'second version');
      expect(updated.id).toBe(f.id);
      expect(await p.downloadFile(f.id)).toBe('second version');
      const bytes = await p.uploadFile(folder, 'Conformance update.qvlt', BYTES);
      const changed = Uint8Array.from(BYTES, (b) => b ^ 1);
      await p.updateFile(bytes.id, changed);
      expect(Array.from((await p.downloadFile(bytes.id)) as Uint8Array)).toEqual(Array.from(changed));

      await p.deleteFile(f.id);
      expect((await p.listFiles(folder)).some((x) => x.id === f.id)).toBe(false);
      const gone = await p.downloadFile(f.id).then(
        () => null,
        (e: unknown) => CloudErrorHandler.enhanceError(e, { operation: 'downloadNote', provider: p.name }),
      );
      expect(gone).not.toBeNull();
    });

    it('maps service failures to CloudError codes and retries the retryable ones, bounded', async () => {
      if (!s.inject) return;
      const p = s.provider;
      const f = await p.uploadFile(folder, 'Conformance retry.md', 'retry me');
      const cases: Array<[number, string, boolean]> = [
        [401, 'AUTHENTICATION_ERROR', false],
        [404, 'NOT_FOUND_ERROR', false],
        [429, 'RATE_LIMIT_ERROR', true],
        [503, 'SERVER_ERROR', true],
      ];
      for (const [status, code, retryable] of cases) {
        s.inject({ status, operation: 'download' });
        const error = await p.downloadFile(f.id).then(
          () => null,
          (e: unknown) => CloudErrorHandler.enhanceError(e, { operation: 'downloadNote', provider: p.name }),
        );
        expect(error, `status ${status}`).toMatchObject({ code, statusCode: status, isRetryable: retryable });
      }

      // Two failures, then success: three attempts, waits bounded by the options.
      s.inject({ status: 503, operation: 'download', times: 2 });
      let attempts = 0;
      const waits = vi.spyOn(CloudErrorHandler, 'delay');
      const content = await CloudErrorHandler.withRetry(
        () => {
          attempts++;
          return p.downloadFile(f.id);
        },
        { operation: 'downloadNote', provider: p.name },
        { baseDelay: 1, maxDelay: 2, maxRetries: 3 },
      );
      expect(content).toBe('retry me');
      expect(attempts).toBe(3);
      // Each wait is the back-off (at most maxDelay) and its jitter of up to a second.
      expect(waits.mock.calls.map(([ms]) => ms <= 2 + 1000)).toEqual([true, true]);
      waits.mockRestore();

      // A failure that keeps coming ends after maxRetries + 1 attempts with the last error.
      s.inject({ status: 503, operation: 'list', times: 2 });
      attempts = 0;
      const last = await CloudErrorHandler.withRetry(
        () => {
          attempts++;
          return p.listFiles(folder);
        },
        { operation: 'syncNote', provider: p.name },
        { baseDelay: 1, maxDelay: 1, maxRetries: 1 },
      ).catch((e) => e);
      expect(attempts).toBe(2);
      expect(last).toMatchObject({ code: 'SERVER_ERROR', context: { attempt: 1 } });
    });
  });
}
