// Box against its stand-in on 127.0.0.1, signed in through the shared desktop engine.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { providerConformance } from '../testing/conformance';
import { faultFor, startDesktopCloud, type DesktopCloud } from '../testing/desktopCloud';
import type { OAuthBoxProvider } from './box';

let env: DesktopCloud;
let box: OAuthBoxProvider;
let mod: typeof import('./box');

async function setup() {
  if (box) return box;
  env = await startDesktopCloud({ limits: { box: 3 } });
  mod = await import('./box');
  box = new mod.OAuthBoxProvider();
  await env.seedTokens('box');
  return box;
}
afterAll(() => env?.stop());

providerConformance('Box', async () => ({
  provider: await setup(),
  inject: (f) =>
    faultFor(env.cloud, {
      download: ['GET', /\/box-api\/2\.0\/files\/[^/]+\/content$/],
      upload: ['POST', /\/box-upload\/api\/2\.0\/files\/content$/],
      list: ['GET', /\/box-api\/2\.0\/folders\/[^/]+\/items$/],
    })(f),
}));

describe('Box specifics', () => {
  let folder: string;
  beforeAll(async () => {
    await setup();
    folder = await box.createApplicationFolder();
  });

  it('keeps the folder id, lists every page of every file, refuses an existing name', async () => {
    const requests = env.cloud.requests.length;
    expect(await box.createApplicationFolder()).toBe(folder);
    expect(env.cloud.requests.length).toBe(requests);
    const sub = (await (await fetch(`${env.cloud.endpoints.boxApi}/2.0/folders`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${env.cloud.issueTokens('box').access}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'paged', parent: { id: folder } }),
    })).json()) as { id: string };
    for (const name of ['a.md', 'b.qvlt', 'c.txt', 'd.md', 'e.md', 'f.md', 'g.md']) await box.uploadFile(sub.id, name, name);
    const files = await box.listFiles(sub.id);
    expect(files.map((f) => f.name).sort()).toEqual(['a.md', 'b.qvlt', 'c.txt', 'd.md', 'e.md', 'f.md', 'g.md']);
    expect(files.find((f) => f.name === 'b.qvlt')?.mimeType).toBe('application/octet-stream');

    await expect(box.uploadFile(sub.id, 'a.md', 'replaced')).rejects.toThrow('A file with this name already exists in Box.');
    expect(await box.downloadFile(files.find((f) => f.name === 'a.md')!.id)).toBe('a.md');
  });

  it('a download whose name request failed keeps QVLT02 bytes as bytes', async () => {
    const enc = Uint8Array.from([...new TextEncoder().encode('QVLT02'), 0, 255]);
    const f = await box.uploadFile(folder, 'secret.qvlt', enc);
    const t = await box.uploadFile(folder, 'text.md', 'plain ✓');
    for (const id of [f.id, t.id]) {
      env.cloud.inject({ method: 'GET', path: new RegExp(`/2\\.0/files/${id}$`), status: 500 });
    }
    expect(Array.from((await box.downloadFile(f.id)) as Uint8Array)).toEqual(Array.from(enc));
    expect(await box.downloadFile(t.id)).toBe('plain ✓');
  });

  it('maps Box statuses to texts that carry the status', () => {
    expect(mod.mapBoxErrorToMessage(409, '{"code":"item_name_in_use"}')).toBe('A file with this name already exists (409).');
    expect(mod.mapBoxErrorToMessage(413, '{"message":"Too big"}')).toBe('Box API error (413). Too big');
  });

  it('disconnect forgets the folder id', async () => {
    await box.disconnect();
    expect(box.applicationFolderId).toBeNull();
    expect(await box.isAuthenticated()).toBe(false);
  });
});
