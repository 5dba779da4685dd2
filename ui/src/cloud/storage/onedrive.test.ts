// OneDrive against the Graph stand-in on 127.0.0.1, signed in through the shared desktop engine.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { providerConformance } from '../testing/conformance';
import { faultFor, startDesktopCloud, type DesktopCloud } from '../testing/desktopCloud';
import type { OAuthOneDriveProvider } from './onedrive';

let env: DesktopCloud;
let onedrive: OAuthOneDriveProvider;
let mod: typeof import('./onedrive');

async function setup() {
  if (onedrive) return onedrive;
  env = await startDesktopCloud({ limits: { graph: 3 } });
  mod = await import('./onedrive');
  onedrive = new mod.OAuthOneDriveProvider();
  await env.seedTokens('onedrive');
  return onedrive;
}
afterAll(() => env?.stop());

providerConformance('OneDrive', async () => ({
  provider: await setup(),
  inject: (f) =>
    faultFor(env.cloud, {
      download: ['GET', /\/graph\/v1\.0\/me\/drive\/items\/[^/]+\/content$/],
      upload: ['PUT', /\/graph\/v1\.0\/me\/drive\/items\/.+:\/content$/],
      list: ['GET', /\/graph\/v1\.0\/me\/drive\/items\/[^/]+\/children$/],
    })(f),
}));

describe('OneDrive specifics', () => {
  let folder: string;
  beforeAll(async () => {
    await setup();
    folder = await onedrive.createApplicationFolder();
  });

  it('lists every page of files (not folders) through @odata.nextLink', async () => {
    env.cloud.graph.items.set('sub', { id: 'sub', name: 'sub', parent: folder, folder: true });
    const names = Array.from({ length: 8 }, (_, i) => `p${i}.md`);
    const existing = (await onedrive.listFiles(folder)).length;
    for (const n of names) await onedrive.uploadFile(folder, n, n);
    const listed = await onedrive.listFiles(folder);
    expect(listed).toHaveLength(existing + 8);
    expect(listed.map((f) => f.name)).toEqual(expect.arrayContaining(names));
    expect(listed.some((f) => f.name === 'sub')).toBe(false);
  });

  it('refuses content above 4 MiB before sending, counting UTF-8 bytes', async () => {
    const sent = env.cloud.requests.length;
    await expect(onedrive.uploadFile(folder, 'big.md', '€'.repeat(1_398_102))).rejects.toThrow(
      'File exceeds maximum upload size (4MB) for simple upload',
    );
    await expect(onedrive.updateFile('x', new Uint8Array(4 * 1024 * 1024 + 1))).rejects.toThrow(
      'File exceeds maximum upload size (4MB) for simple upload',
    );
    expect(env.cloud.requests.length).toBe(sent);
    const exact = await onedrive.uploadFile(folder, 'exact.qvlt', new Uint8Array(4 * 1024 * 1024));
    expect(exact.size).toBe(4 * 1024 * 1024);
  });

  it('round-trips a non-ASCII name; without metadata keeps QVLT02 bytes as bytes', async () => {
    const f = await onedrive.uploadFile(folder, 'Büro – 日本.md', '# Grüße');
    expect(f.name).toBe('Büro – 日本.md');
    expect(await onedrive.downloadFile(f.id)).toBe('# Grüße');
    const enc = Uint8Array.from([...new TextEncoder().encode('QVLT02'), 9, 8]);
    const secret = await onedrive.uploadFile(folder, 'secret.qvlt', enc);
    env.cloud.inject({ method: 'GET', path: new RegExp(`/items/${secret.id}$`), status: 500 });
    expect(Array.from((await onedrive.downloadFile(secret.id)) as Uint8Array)).toEqual(Array.from(enc));
  });

  it('maps Graph errors with the status in the text', async () => {
    await expect(onedrive.downloadFile('missing')).rejects.toThrow('File or folder not found (404). Item not found');
  });
});
