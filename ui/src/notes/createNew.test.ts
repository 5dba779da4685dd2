// A new note or an uploaded file never takes the place of a file that is already there, on any of
// the four services (their stand-ins on 127.0.0.1): a taken name gets a number, the file that held
// it keeps its bytes, and a file put there after the folder was listed is not written over either.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { CloudStorageProvider } from '../cloud';
import { startNotesCloud, type NotesCloud } from './testing/notesCloud';

const SERVICES = ['googledrive', 'dropbox', 'box', 'onedrive'] as const;
const THEIRS = '# Delta\n\nan hour of text\n';

let cloud: NotesCloud;
const provider = (name: string) => cloud.providers.find((p) => p.name === name)!;
const folderOf = async (name: string) => (await cloud.manager.getProviderMetadata(name))!.applicationFolderId!;

beforeAll(async () => {
  cloud = await startNotesCloud({
    providers: ['OAuthGoogleDriveProvider', 'OAuthDropboxProvider', 'OAuthBoxProvider', 'OAuthOneDriveProvider'],
    quickRetries: true,
  });
  for (const name of SERVICES.slice(1)) expect(await cloud.manager.connectProvider(name)).toBe(true);
});
afterAll(() => cloud?.stop());

/** Puts a file into the notes folder as another program would, past the manager's records. */
async function outside(p: CloudStorageProvider, name: string, content: string) {
  return p.uploadFile(await folderOf(p.name), name, content);
}

describe.each(SERVICES)('%s: creating never replaces', (name) => {
  it('New Note and an upload under a taken name get a number; the file there keeps its bytes', async () => {
    const p = provider(name);
    const theirs = await outside(p, 'delta.md', THEIRS);

    const note = await cloud.manager.createNote(name, 'Delta');
    expect(note).toMatchObject({ title: 'Delta 2', fileName: 'delta-2.md' });
    expect(await p.downloadFile(note.cloudFileId)).toMatch(/^# Delta 2\n\nCreated on /);
    const upload = await cloud.manager.uploadFile(name, 'delta.md', '# Mine\n');
    expect(upload).toMatchObject({ title: 'delta 2', fileName: 'delta 2.md' });

    expect(await p.downloadFile(theirs.id)).toBe(THEIRS);
    const names = (await p.listFiles(await folderOf(name))).map((f) => f.name);
    expect(names.filter((n) => n.startsWith('delta')).sort()).toEqual(['delta 2.md', 'delta-2.md', 'delta.md']);
  });

  it('a file put there after the folder was listed is not written over', async () => {
    const p = provider(name);
    const listed = await p.listFiles(await folderOf(name));
    // The listing is taken before the other program writes; the service itself must refuse.
    const spy = vi.spyOn(p, 'listFiles').mockImplementationOnce(async () => {
      await outside(p, 'late.md', THEIRS);
      return listed;
    });
    const note = await cloud.manager.createNote(name, 'Late');
    spy.mockRestore();
    const late = (await p.listFiles(await folderOf(name))).filter((f) => f.name === 'late.md' && f.id !== note.cloudFileId);
    expect(late).toHaveLength(1);
    expect(await p.downloadFile(late[0].id)).toBe(THEIRS);
    // Google Drive holds two files of one name side by side; the others refuse the name.
    if (name !== 'googledrive') expect(note).toMatchObject({ title: 'Late 2', fileName: 'late-2.md' });
  });
});
