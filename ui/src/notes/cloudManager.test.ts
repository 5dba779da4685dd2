// The cloud manager against the loopback stand-ins (Google Drive and Dropbox through the shared
// desktop engine with seeded tokens): sync of new, changed and deleted notes, conflicts, a listing
// that fails part-way, saves held offline and a connection dropped mid-upload.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DesktopCloud } from '../cloud/testing/desktopCloud';
import { startNotesCloud, type NotesCloud } from './testing/notesCloud';
import type { CloudStorageProvider } from '../cloud';
import type { CloudManager as Manager } from './cloudManager';
import type { OfflineManager as Monitor } from './offlineManager';

let cloud: NotesCloud;
let env: DesktopCloud;
let manager: Manager;
let monitor: Monitor;
let dropbox: CloudStorageProvider;
let folder: string;
let calculateChecksum: (c: string | Uint8Array) => string;

const driveText = (id: string) => env.cloud.drive.files.get(id)!.content.toString('utf8');

beforeAll(async () => {
  cloud = await startNotesCloud({ providers: ['OAuthGoogleDriveProvider', 'OAuthDropboxProvider'], limits: { dropbox: 2 }, quickRetries: true });
  ({ env, manager, monitor, folder } = cloud);
  dropbox = cloud.providers[1];
  ({ calculateChecksum } = await import('./metadata'));
});
afterAll(() => cloud?.stop());
beforeEach(() => monitor.updateOnlineStatus(true));

describe('cloud manager over the stand-ins', () => {
  it('creates, opens, saves and syncs new, changed and deleted notes', async () => {
    const created = await manager.createNote('googledrive', '  Trip Plan  ');
    expect(created).toMatchObject({ title: 'Trip Plan', fileName: 'trip-plan.md', provider: 'googledrive' });
    expect(driveText(created.cloudFileId)).toMatch(/^# Trip Plan\n\nCreated on .+\n$/);
    expect(await manager.saveNote(created.id, '# Trip\n\nday one')).toEqual({ queued: false });
    expect(await manager.openNote(created.id)).toBe('# Trip\n\nday one');
    expect((await manager.listNotes('googledrive'))[0].checksum).toBe(calculateChecksum('# Trip\n\nday one'));

    // Outside the program: a new file, a changed one, one deleted, one the listing never shows.
    const added = env.cloud.drive.create({ name: 'outside.md', parents: [folder] }, '# outside');
    const gone = await manager.createNote('googledrive', 'Gone');
    env.cloud.drive.files.delete(gone.cloudFileId);
    const hidden = await manager.uploadFile('googledrive', 'notes.txt', 'plain text note');
    env.cloud.drive.files.get(created.cloudFileId)!.content = Buffer.from('# changed elsewhere');

    const result = await manager.syncNotes('googledrive');
    expect(result.errors).toEqual([]);
    const notes = await manager.listNotes('googledrive');
    expect(notes.map((n) => n.title).sort()).toEqual(['Trip Plan', 'notes', 'outside']);
    expect(notes.find((n) => n.cloudFileId === added.id)).toMatchObject({ checksum: 'unknown', fileName: 'outside.md' });
    expect(notes.find((n) => n.id === hidden.id)).toBeTruthy(); // not listable by Drive's filter: kept
    expect(result.filesProcessed).toBe(4); // three downloads and one removal
    expect(await manager.openNote(created.id)).toBe('# changed elsewhere');
  });

  it('holds a save offline, keeps it through a dropped upload, and stores it once back online', async () => {
    const note = await manager.createNote('googledrive', 'Offline draft');
    monitor.updateOnlineStatus(false);
    expect(await manager.openNote(note.id)).toMatch(/^# Offline draft\n\n\*This note is not available offline/);
    await expect(manager.saveNote(note.id, (await manager.openNote(note.id)) as string)).rejects.toThrow(/offline placeholder/);
    const first = await manager.saveNote(note.id, 'draft one');
    const second = await manager.saveNote(note.id, 'draft two'); // the newest text wins
    expect(first.queued && second.queued).toBe(true);
    expect(manager.hasPendingSaves()).toBe(true);
    const settled = vi.fn();
    if (second.queued) void second.done.then(settled);

    // Back online, but every attempt of the upload loses its connection: still pending, nothing lost.
    env.cloud.inject({ method: 'PATCH', path: /\/upload\/drive\/v3\/files\//, drop: true, times: 1000 });
    monitor.updateOnlineStatus(true);
    await vi.waitFor(() => expect(monitor.isCurrentlyOnline()).toBe(false));
    expect(manager.hasPendingSaves()).toBe(true);
    expect(settled).not.toHaveBeenCalled();
    expect(driveText(note.cloudFileId)).toMatch(/^# Offline draft/);

    // The connection comes back: use up the injected drops, then return online.
    const target = `${env.cloud.endpoints.googleApis}/upload/drive/v3/files/${note.cloudFileId}`;
    while (await fetch(target, { method: 'PATCH' }).then(() => false, () => true));
    monitor.updateOnlineStatus(true);
    await vi.waitFor(() => expect(settled).toHaveBeenCalled());
    expect(manager.hasPendingSaves()).toBe(false);
    expect(driveText(note.cloudFileId)).toBe('draft two');
    expect((await manager.listNotes()).find((n) => n.id === note.id)!.checksum).toBe(calculateChecksum('draft two'));
  });

  it('refuses sync and connect offline, and a listing that fails part-way removes nothing', async () => {
    monitor.updateOnlineStatus(false);
    expect(await manager.syncNotes()).toMatchObject({ success: false, errors: ['Cannot sync while offline'] });
    monitor.updateOnlineStatus(true);

    expect(await manager.connectProvider('dropbox')).toBe(true);
    for (const name of ['a.md', 'b.md', 'c.md', 'd.md', 'e.md']) await manager.uploadFile('dropbox', name, `# ${name}`);
    expect(await manager.listNotes('dropbox')).toHaveLength(5);
    env.cloud.inject({ method: 'POST', path: /\/2\/files\/list_folder\/continue$/, status: 400, times: 10 });
    const result = await manager.syncNotes('dropbox');
    expect(result.success).toBe(false);
    expect(result.errors[0]).toMatch(/^Failed to discover files: /);
    expect(await manager.listNotes('dropbox')).toHaveLength(5);
  });

  it('disconnecting drops the provider\'s notes and record', async () => {
    await manager.disconnectProvider('dropbox');
    expect(await manager.listNotes('dropbox')).toEqual([]);
    expect(await manager.isProviderConnected('dropbox')).toBe(false);
    expect(await manager.getProviderMetadata('dropbox')).toEqual({ connected: false, displayName: 'Dropbox', icon: dropbox.icon });
  });
});
