// Imports from a web server on 127.0.0.1 that answers each path in its own way.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createAppStore, type CloudNoteRef } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import german from '../locales/de.json';
import { fetchMarkdown, importMarkdownFromUrl } from './urlImport';

let server: http.Server;
let base = '';
const ROUTES: Record<string, (res: http.ServerResponse) => void> = {
  '/doc.md': (res) => res.writeHead(200, { 'content-type': 'text/markdown; charset=utf-8' }).end('# Title\n\nBody <b> & more'),
  '/missing.md': (res) => res.writeHead(404, { 'content-type': 'text/plain' }).end('nope'),
  '/picture.png': (res) => res.writeHead(200, { 'content-type': 'image/png' }).end(Buffer.from([137, 80, 78, 71])),
  '/moved': (res) => res.writeHead(302, { location: '/doc.md' }).end(),
  '/page.html': (res) =>
    res
      .writeHead(200, { 'content-type': 'text/html' })
      .end('<html><head><title>T</title><script>window.ran = true</script></head><body><h2>Page</h2><p>Text <em>here</em></p><img src="x" onerror="window.ran = true"></body></html>'),
  '/big.md': (res) => res.writeHead(200, { 'content-type': 'text/plain' }).end('x'.repeat(2048)),
  '/binary': (res) => res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(Buffer.from([1, 0, 2])),
  // "café" in Latin-1, with and without its character set named, and in UTF-8 with none named.
  '/latin1.md': (res) => res.writeHead(200, { 'content-type': 'text/markdown' }).end(Buffer.from('caf\xe9', 'latin1')),
  '/latin1-odd.md': (res) => res.writeHead(200, { 'content-type': 'text/markdown; charset=x-unknown' }).end(Buffer.from('caf\xe9', 'latin1')),
  '/latin1-named.md': (res) => res.writeHead(200, { 'content-type': 'text/markdown; charset=ISO-8859-1' }).end(Buffer.from('caf\xe9', 'latin1')),
  '/utf8.md': (res) => res.writeHead(200, { 'content-type': 'text/plain' }).end(Buffer.from('café', 'utf8')),
};

beforeAll(async () => {
  server = http.createServer((req, res) => (ROUTES[req.url ?? ''] ?? ((r: http.ServerResponse) => r.writeHead(500).end()))(res));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

describe('fetchMarkdown', () => {
  it('takes Markdown as it is, follows redirects and converts web pages without running them', async () => {
    expect(await fetchMarkdown(`${base}/doc.md`)).toBe('# Title\n\nBody <b> & more');
    expect(await fetchMarkdown(`${base}/moved`)).toBe('# Title\n\nBody <b> & more');
    expect(await fetchMarkdown(`${base}/page.html`)).toBe('## Page\n\nText _here_\n\n![](x)');
    expect((window as unknown as { ran?: boolean }).ran).toBeUndefined();
    expect(await fetchMarkdown(`${base}/latin1-named.md`)).toBe('café');
    expect(await fetchMarkdown(`${base}/utf8.md`)).toBe('café');
  });

  it.each([
    ['/missing.md', 'HTTP error! status: 404'],
    ['/picture.png', 'The address answered with image/png, not with a text document.'],
    ['/binary', 'The address answered with binary data, not with a text document.'],
    ['/big.md', 'The document is larger than'],
    ['/latin1.md', 'The address answered with text that is not UTF-8 and named no other character set.'],
    ['/latin1-odd.md', 'The address answered with text that is not UTF-8 and named no other character set.'],
  ])('refuses %s', async (path, message) => {
    await expect(fetchMarkdown(`${base}${path}`, 1024)).rejects.toThrow(message);
  });

  it('an unreachable server names the network error and what it may mean', async () => {
    const closed = http.createServer();
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise<void>((resolve) => closed.close(() => resolve()));
    await expect(fetchMarkdown(`http://127.0.0.1:${port}/x.md`)).rejects.toThrow(/^TypeError: .*could not be reached, or it does not let this program read/);
  });
});

describe('importMarkdownFromUrl', () => {
  const note: CloudNoteRef = {
    noteId: 'n1', title: 'Note', provider: 'local', providerDisplayName: 'Local', providerIcon: '', lastSaved: new Date(0), hasUnsavedChanges: false,
  };

  it('replaces the text of an open note, which stays the current document', async () => {
    const store = createAppStore({ text: 'old', savedText: 'old', file: { ...createAppStore().getState().file, path: 'n.md', cloudNote: note } });
    expect(await importMarkdownFromUrl(store, `${base}/doc.md`)).toBe(true);
    const s = store.getState();
    expect(s.text).toBe('# Title\n\nBody <b> & more');
    expect(s.file).toMatchObject({ path: 'n.md', cloudNote: { noteId: 'n1', hasUnsavedChanges: true } });
    expect(s.toasts.at(-1)).toMatchObject({ type: 'success' });
  });

  it('a failure shows the error and keeps the text; unsaved text is replaced only when the user agrees', async () => {
    const store = createAppStore({ text: 'draft', savedText: '' });
    expect(await importMarkdownFromUrl(store, `${base}/missing.md`)).toBe(false);
    expect(store.getState().toasts.at(-1)).toMatchObject({ type: 'error', message: 'toasts.import_error: Error: HTTP error! status: 404' });
    expect(store.getState().text).toBe('draft');

    const declined = importMarkdownFromUrl(store, `${base}/doc.md`);
    await expect.poll(() => store.getState().confirm.open).toBe(true);
    store.getState().confirm.onCancel?.();
    store.actions.closeConfirm();
    expect(await declined).toBe(false);
    expect(store.getState().text).toBe('draft');

    const agreed = importMarkdownFromUrl(store, `${base}/doc.md`);
    await expect.poll(() => store.getState().confirm.open).toBe(true);
    await store.getState().confirm.onConfirm();
    expect(await agreed).toBe(true);
    expect(store.getState().text).toBe('# Title\n\nBody <b> & more');
  });

  it.each([
    ['/picture.png', 'Die Adresse antwortete mit image/png, nicht mit einem Textdokument.'],
    ['/binary', 'Die Adresse antwortete mit Binärdaten, nicht mit einem Textdokument.'],
    ['/latin1.md', 'Die Adresse antwortete mit Text, der kein UTF-8 ist und keinen anderen Zeichensatz nennt.'],
  ])('a German window reads the refusal of %s in German', async (path, message) => {
    const store = createAppStore();
    store.actions.setTranslator((key, fallback) => translate(german, ENGLISH_TABLE, key, fallback), 'de');
    expect(await importMarkdownFromUrl(store, `${base}${path}`)).toBe(false);
    expect(store.getState().toasts.at(-1)?.message).toBe(`Import fehlgeschlagen: ${message}`);
  });
});
