// Dropbox against its stand-in on 127.0.0.1, signed in through the shared desktop engine.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { providerConformance } from '../testing/conformance';
import { faultFor, startDesktopCloud, type DesktopCloud } from '../testing/desktopCloud';
import type { OAuthDropboxProvider } from './dropbox';

let env: DesktopCloud;
let dropbox: OAuthDropboxProvider;
let mod: typeof import('./dropbox');

async function setup() {
  if (dropbox) return dropbox;
  env = await startDesktopCloud({ limits: { dropbox: 3 } });
  mod = await import('./dropbox');
  dropbox = new mod.OAuthDropboxProvider();
  await env.seedTokens('dropbox');
  return dropbox;
}
afterAll(() => env?.stop());

providerConformance('Dropbox', async () => ({
  provider: await setup(),
  inject: (f) =>
    faultFor(env.cloud, {
      download: ['POST', /\/dropbox-content\/2\/files\/download$/],
      upload: ['POST', /\/dropbox-content\/2\/files\/upload$/],
      list: ['POST', /\/dropbox-api\/2\/files\/list_folder$/],
    })(f),
}));

describe('Dropbox specifics', () => {
  let folder: string;
  beforeAll(async () => {
    await setup();
    folder = await dropbox.createApplicationFolder();
  });

  it('keeps the folder it finds and lists every page, .md and .qvlt only', async () => {
    expect(folder).toBe('/Rizurazede');
    expect(await dropbox.createApplicationFolder()).toBe('/Rizurazede');
    const sub = `${folder}/paged`;
    env.cloud.dropbox.entries.set(sub.toLowerCase(), { tag: 'folder', id: 'id:paged', name: 'paged', path_display: sub });
    for (const name of ['a.md', 'b.qvlt', 'c.txt', 'd.MD', 'e.md', 'f.md', 'g.md', 'h.md']) {
      await dropbox.uploadFile(sub, name, name);
    }
    const before = env.cloud.requestsTo('/2/files/list_folder').length;
    const names = (await dropbox.listFiles(sub)).map((f) => f.name).sort();
    expect(names).toEqual(['a.md', 'b.qvlt', 'e.md', 'f.md', 'g.md', 'h.md']);
    expect(env.cloud.requestsTo('/2/files/list_folder').length - before).toBe(3); // 8 entries, 3 a page
  });

  it('round-trips a name outside ASCII through the Dropbox-API-Arg header', async () => {
    const f = await dropbox.uploadFile(folder, 'Büro – Ünïcødé 日本.md', '# Grüße');
    expect(f.id).toBe('/Rizurazede/Büro – Ünïcødé 日本.md');
    const header = String(env.cloud.requestsTo('/2/files/upload').at(-1)!.headers['dropbox-api-arg']);
    expect(header).toMatch(/^[\x20-\x7e]+$/);
    expect(header).toContain('B\\u00fcro');
    expect(await dropbox.downloadFile(f.id)).toBe('# Grüße');
    await dropbox.updateFile(f.id, '# Neu');
    expect(await dropbox.downloadFile(f.id)).toBe('# Neu');
  });

  it('refuses an existing name, and without a result header keeps QVLT02 or non-UTF-8 bytes as bytes', async () => {
    await dropbox.uploadFile(folder, 'twice.md', 'one');
    await expect(dropbox.uploadFile(folder, 'twice.md', 'two')).rejects.toThrow('A file with this name already exists in Dropbox.');
    const enc = Uint8Array.from([...new TextEncoder().encode('QVLT02'), 1, 2, 3]);
    const hidden = await dropbox.uploadFile(folder, 'hidden.bin', enc);
    const plain = await dropbox.uploadFile(folder, 'plain.bin', 'just text ✓');
    const strip = (path: RegExp) => {
      const original = globalThis.fetch;
      globalThis.fetch = async (input, init) => {
        const res = await original(input, init);
        if (!path.test(String(input))) return res;
        const headers = new Headers(res.headers);
        headers.delete('Dropbox-API-Result');
        return new Response(await res.arrayBuffer(), { status: res.status, headers });
      };
      return () => (globalThis.fetch = original);
    };
    const restore = strip(/files\/download$/);
    try {
      expect(await dropbox.downloadFile(hidden.id)).toBeInstanceOf(Uint8Array);
      expect(await dropbox.downloadFile(plain.id)).toBe('just text ✓');
    } finally {
      restore();
    }
  });

  it('maps Dropbox statuses to its own texts', () => {
    expect(mod.mapDropboxErrorToMessage(409, '{"error_summary":"path/not_found/.."}')).toBe(
      'The requested file or folder was not found in Dropbox.',
    );
    expect(mod.mapDropboxErrorToMessage(409, 'not json')).toBe('A conflict occurred with Dropbox. Please try again.');
    expect(mod.mapDropboxErrorToMessage(418, '')).toBe('Dropbox API error (418). Please try again.');
  });
});
