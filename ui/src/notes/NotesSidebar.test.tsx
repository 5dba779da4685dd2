// The panel's filters and layout over a manager that answers from fixed records.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TestRoot, createAppStore } from '../app';
import type { NoteMetadata, ProviderMetadata } from './metadata';
import NotesSidebar, { SECTION_KEY, layoutColumns } from './NotesSidebar';

const state = vi.hoisted(() => ({
  notes: [] as NoteMetadata[],
  records: {} as Record<string, ProviderMetadata>,
  libraries: [] as { id: string; name: string; path: string; createdAt: string }[],
  gate: null as Promise<void> | null,
}));

vi.mock('./instance', () => {
  const provider = (name: string, displayName: string, icon: string) => ({ name, displayName, icon, isAuthenticated: async () => false });
  const providers = [provider('googledrive', 'Google Drive', 'G'), provider('dropbox', 'Dropbox', 'D'), provider('locallibrary', 'Local Library', 'L')];
  return {
    cloudManager: {
      listNotes: async () => {
        await state.gate;
        return state.notes;
      },
      getAvailableProviders: async () => providers,
      getProviderMetadata: async (name: string) => state.records[name] ?? null,
      getLocalLibraries: () => state.libraries,
      getProvider: (name: string) => providers.find((p) => p.name === name),
      isProviderConnected: async () => false,
      offline: { addListener: () => {}, removeListener: () => {} },
    },
  };
});

const note = (id: string, over: Partial<NoteMetadata> = {}): NoteMetadata => ({
  id,
  title: id,
  fileName: `${id}.md`,
  provider: 'dropbox',
  cloudFileId: `/Rizurazede/${id}.md`,
  lastModified: new Date('2026-05-01T10:00:00Z'),
  lastSynced: new Date(),
  size: 2048,
  checksum: 'unknown',
  ...over,
});

async function draw() {
  render(
    <TestRoot store={createAppStore()} t={() => ''}>
      <NotesSidebar close={() => {}} />
    </TestRoot>,
  );
  await act(async () => {
    await new Promise((r) => setTimeout(r, 10));
  });
}

beforeEach(() => {
  localStorage.clear();
  state.notes = [];
  state.records = {};
  state.libraries = [];
  state.gate = null;
});
afterEach(cleanup);

describe('notes panel', () => {
  it('says "Loading..." and none of the empty texts until the manager has answered', async () => {
    let answer!: () => void;
    state.gate = new Promise<void>((r) => (answer = r));
    state.libraries = [{ id: 'lib1', name: 'Desk', path: '/x', createdAt: '' }];
    state.records = { dropbox: { connected: true, applicationFolderId: '/Rizurazede', displayName: 'Dropbox', icon: 'D' } };
    state.notes = [note('kept')];
    const quiet = () => {
      expect(screen.getByText('Loading...')).toBeTruthy();
      expect(screen.queryByText('No Local Library Configured')).toBeNull();
      expect(screen.queryByText('Connect to a cloud provider to start creating notes!')).toBeNull();
    };
    render(
      <TestRoot store={createAppStore()} t={() => ''}>
        <NotesSidebar close={() => {}} />
      </TestRoot>,
    );
    quiet();
    await act(async () => {
      await new Promise((r) => setTimeout(r, 10));
    });
    quiet();
    await act(async () => {
      answer();
      await state.gate;
    });
    await screen.findByText('kept');
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(screen.getByText('Desk')).toBeTruthy();
  });

  it('lays out two hundred notes of ten a column in twenty columns', () => {
    expect(layoutColumns(200, 120 + 75 + 10 * 75, 10).columns).toBe(20);
    expect(layoutColumns(2000, 120 + 75 + 10 * 75, 10).columns).toBe(30);
    expect(layoutColumns(3, 900).columns).toBe(1);
  });

  it('shows chips only beyond two, lists a library\'s notes by its file id, and marks encrypted titles', async () => {
    state.records = {
      dropbox: { connected: true, applicationFolderId: '/Rizurazede', displayName: 'Dropbox', icon: 'D' },
      locallibrary: { connected: true, applicationFolderId: '/x', displayName: 'Desk', icon: 'L' },
    };
    state.libraries = [
      { id: 'lib1', name: 'Desk', path: '/x', createdAt: '' },
      { id: 'lib2', name: 'Home', path: '/y', createdAt: '' },
    ];
    state.notes = [
      note('one'),
      note('backup.qvlt', { fileName: 'backup.md' }),
      note('home-note', { provider: 'locallibrary', cloudFileId: 'lib2::home-note.md' }),
    ];
    await draw();
    expect(screen.getAllByRole('button', { name: /^(📋 All|D Dropbox|📁 Desk|📁 Home)$/ })).toHaveLength(4);
    expect(screen.getAllByTitle('Backups encrypted')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: '📁 Home' }));
    expect(screen.getByText('Notes (1)')).toBeTruthy();
    expect(screen.getByText('home-note')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '📁 Desk' }));
    expect(screen.getByText('No notes in Desk')).toBeTruthy();
  });

  it('with the local section and no library, Sync is off and the empty text asks for a provider', async () => {
    localStorage.setItem(SECTION_KEY, 'local');
    state.records = { dropbox: { connected: true, applicationFolderId: '/Rizurazede', displayName: 'Dropbox', icon: 'D' } };
    await draw();
    expect((screen.getByRole('button', { name: /Sync/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Connect to a cloud provider to start creating notes!')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /📋 All/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show Both (Cloud & Local)' }));
    expect(localStorage.getItem(SECTION_KEY)).toBe('all');
    expect((screen.getByRole('button', { name: /Sync/ }) as HTMLButtonElement).disabled).toBe(false);
  });
});
