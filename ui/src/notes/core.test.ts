// The notes library's own pieces without a service: the metadata document, the synchronizer's
// checks and its checksum decision, and the connectivity monitor.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudContent, CloudFile, CloudStorageProvider } from '../cloud';
import { FileSynchronizer } from './fileSynchronizer';
import { METADATA_BACKUP_KEY, METADATA_KEY, MetadataManager, calculateChecksum, sanitizeFileName, type NoteMetadata } from './metadata';
import { OfflineManager } from './offlineManager';

const note = (over: Partial<NoteMetadata> = {}): NoteMetadata => ({
  id: 'note_1_a',
  title: 'A',
  fileName: 'a.md',
  provider: 'googledrive',
  cloudFileId: 'f1',
  lastModified: new Date('2026-01-01T00:00:00Z'),
  lastSynced: new Date('2026-01-02T00:00:00Z'),
  size: 3,
  checksum: 'sha256:x',
  ...over,
});

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('metadata', () => {
  it('creates the document on first load and keeps dates as dates across a reload', async () => {
    const m = new MetadataManager();
    expect(await m.loadMetadata()).toEqual([]);
    expect(JSON.parse(localStorage.getItem(METADATA_KEY)!)).toMatchObject({ version: '1.0', notes: [], providers: {} });
    await m.addNote(note());
    await m.updateProviderMetadata('googledrive', { connected: true, applicationFolderId: 'F', lastSync: new Date(), displayName: 'G', icon: 'x' });
    await m.addNote(note({ id: 'note_2_b', title: 'dup' })); // same cloudFileId: skipped silently
    const again = new MetadataManager();
    const notes = await again.loadMetadata();
    expect(notes).toHaveLength(1);
    expect(notes[0].lastModified).toBeInstanceOf(Date);
    expect(typeof (await again.getProviderMetadata('googledrive'))!.lastSync).toBe('string');
    await expect(again.addNote(note({ cloudFileId: 'other' }))).rejects.toThrow('Note with id note_1_a already exists');
    await expect(again.updateNote('nope', {})).rejects.toThrow('Note with id nope not found');
    await expect(again.updateNote('note_1_a', { size: -1 })).rejects.toThrow('Note size must be a non-negative number');
  });

  it('drops only an invalid note, and backs up the raw value before rewriting it', async () => {
    const good = { ...note(), lastModified: '2026-01-01T00:00:00Z', lastSynced: '2026-01-01T00:00:00Z' };
    const raw = JSON.stringify({
      version: '1.0',
      notes: [good, { ...good, id: 'note_bad', cloudFileId: 'f2', size: '12' }, { ...good, id: 'note_bad2', cloudFileId: 'f3', lastModified: 'soon' }],
      providers: { googledrive: { connected: true, displayName: 'G', icon: 'x' } },
    });
    localStorage.setItem(METADATA_KEY, raw);
    const m = new MetadataManager();
    expect((await m.loadMetadata()).map((n) => n.id)).toEqual(['note_1_a']);
    expect(localStorage.getItem(METADATA_BACKUP_KEY)).toBe(raw);
    expect(await m.getProviderMetadata('googledrive')).toMatchObject({ connected: true });
    expect(JSON.parse(localStorage.getItem(METADATA_KEY)!).notes).toHaveLength(1);

    localStorage.setItem(METADATA_KEY, '{not json');
    expect(await new MetadataManager().loadMetadata()).toEqual([]);
    expect(localStorage.getItem(METADATA_BACKUP_KEY)).toBe('{not json');
  });

  it.each([
    ['', 'untitled'],
    ['   ', '-'],
    ['A/B C', 'a_b-c'],
    ['v1.2 <draft>?', 'v1.2-_draft__'],
    ['x'.repeat(60), 'x'.repeat(50)],
    // Never a hidden file in the library folder.
    ['.bashrc', 'bashrc'],
    ['..', 'untitled'],
    ['...Profile', 'profile'],
    ['.' + 'y'.repeat(60), 'y'.repeat(50)],
  ])('file name of %j is %j', (title, name) => expect(sanitizeFileName(title)).toBe(name));

  it('checksums text, bytes and nothing', () => {
    expect(calculateChecksum('')).toBe('sha256:empty');
    expect(calculateChecksum(undefined)).toBe('sha256:empty');
    expect(calculateChecksum(new Uint8Array())).toBe('sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
    expect(calculateChecksum('abc')).toBe('sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(calculateChecksum(new TextEncoder().encode('abc'))).toBe(calculateChecksum('abc'));
  });
});

/** A provider over a map, counting writes. */
function memoryProvider(files: Record<string, CloudContent> = {}) {
  const store = new Map(Object.entries(files));
  const writes: string[] = [];
  const file = (id: string): CloudFile => ({ id, name: id, modifiedTime: new Date(), size: 1, mimeType: 'text/markdown' });
  const provider: CloudStorageProvider = {
    name: 'mem',
    displayName: 'Memory',
    icon: 'M',
    authenticate: async () => ({ success: true }),
    isAuthenticated: async () => true,
    disconnect: async () => {},
    createApplicationFolder: async () => 'root',
    listFiles: async () => [...store.keys()].map(file),
    downloadFile: async (id) => store.get(id) as CloudContent,
    uploadFile: async (_f, name, content) => (store.set(name, content), writes.push(name), file(name)),
    updateFile: async (id, content) => (store.set(id, content), writes.push(id), file(id)),
    deleteFile: async (id) => void store.delete(id),
  };
  return { provider, store, writes };
}

describe('file synchronizer', () => {
  const sync = new FileSynchronizer({ baseDelay: 1 });

  it('names text uploads, checks content and answers at once for bad arguments', async () => {
    const { provider, store } = memoryProvider();
    expect((await sync.uploadNote(provider, 'root', 'plain', 'x')).name).toBe('plain.md');
    expect((await sync.uploadNote(provider, 'root', 'v1.2', 'x')).name).toBe('v1.2');
    expect((await sync.uploadNote(provider, 'root', 'bytes', new Uint8Array())).name).toBe('bytes');
    await expect(sync.uploadNote(provider, 'root', 'e', '')).rejects.toThrow('Content must be a non-empty string or Uint8Array');
    await expect(sync.uploadNote(provider, 'root', '  ', 'x')).rejects.toThrow('File name cannot be empty');
    await expect(sync.updateNote(provider, '', 'x')).rejects.toThrow('File ID cannot be empty');
    store.set('odd', 42 as unknown as string);
    const download = vi.spyOn(provider, 'downloadFile');
    await expect(sync.downloadNote(provider, { id: 'odd', name: 'odd' } as CloudFile)).rejects.toThrow(
      'Downloaded content is not a valid string or Uint8Array',
    );
    expect(download).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['both sides changed: the cloud wins and is written back', 'local', 'cloud', 'sha256:old', ['f'], 'cloud', 1],
    ['only the local side changed: it is written', 'local', 'same', calculateChecksum('same'), ['f'], 'local', 1],
    ['only the cloud side changed: nothing is written', 'same', 'cloud', calculateChecksum('same'), [], 'cloud', 1],
    ['both equal: nothing to do', 'same', 'same', calculateChecksum('same'), [], 'same', 0],
  ])('%s', async (_, local, cloud, stored, writes, after, processed) => {
    const m = memoryProvider({ f: cloud });
    const result = await sync.syncNote(m.provider, note({ cloudFileId: 'f', checksum: stored }), local);
    expect(result).toMatchObject({ success: true, filesProcessed: processed, errors: [] });
    expect(m.writes).toEqual(writes);
    expect(m.store.get('f')).toBe(after);
  });

  it('reports a failed note as a result, never a throw', async () => {
    const m = memoryProvider();
    m.provider.downloadFile = async () => {
      throw new Error('Access denied');
    };
    expect(await sync.syncNote(m.provider, note())).toMatchObject({ success: false, filesProcessed: 0, errors: ['Access denied'] });
  });
});

describe('connectivity monitor', () => {
  let monitor: OfflineManager;
  afterEach(() => monitor.stop());

  it('runs queued work in order on return, survives a throwing listener, and falls back on network failures only', async () => {
    monitor = new OfflineManager();
    const order: number[] = [];
    monitor.updateOnlineStatus(false);
    const seen: boolean[] = [];
    monitor.addListener(() => {
      throw new Error('boom');
    });
    monitor.addListener((s) => seen.push(s.isOnline));
    for (const n of [1, 2, 3]) monitor.queueForOnline(async () => void order.push(n), `save ${n}`);
    expect(order).toEqual([]);
    expect(monitor.getState().offlineDuration).toBeGreaterThanOrEqual(0);
    monitor.updateOnlineStatus(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(order).toEqual([1, 2, 3]);
    expect(seen).toEqual([true]);

    expect(await monitor.withOfflineFallback(() => Promise.reject(new TypeError('Failed to fetch')), () => 'fallback')).toBe('fallback');
    expect(monitor.isCurrentlyOnline()).toBe(false);
    monitor.updateOnlineStatus(true);
    await expect(monitor.withOfflineFallback(() => Promise.reject(new Error('permission denied')), () => 'x')).rejects.toThrow('permission');
  });

  it('probes the page\'s own origin and counts any answer as online', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockResolvedValueOnce(new Response(null, { status: 500 }));
    monitor = new OfflineManager();
    monitor.updateOnlineStatus(false);
    expect(await monitor.checkConnectivity()).toBe(true);
    expect(String(fetchSpy.mock.calls[0][0])).toBe(new URL('/favicon.ico', window.location.href).href);
    expect(fetchSpy.mock.calls[0][1]).toMatchObject({ method: 'HEAD', mode: 'no-cors', cache: 'no-cache' });
    fetchSpy.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    expect(await monitor.checkConnectivity()).toBe(false);
  });
});
