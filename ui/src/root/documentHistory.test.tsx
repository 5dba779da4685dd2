// Each way a file becomes the document starts the undo history there: after it (and after an edit
// typed into it), neither the editor's own undo nor the toolbar's goes back past the file's text.
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, type AppStore } from '../app';
import { startsAt, undoAfter } from '../editor/testing/undoProbe';
import { fileFlowsFor, pathLook, pathTarget, showReloaded } from '../files';
import { installDesktopBridge, type TestBridge } from '../files/testing/desktopBridge';
import { loadQvlt } from '../vault';

const LOADED = '# Loaded\n\nfrom its file\n';

let dir: string;
let bridge: TestBridge;
beforeEach(() => {
  dir = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-history-'));
  bridge = installDesktopBridge();
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  bridge.uninstall();
  vi.restoreAllMocks();
  nodeFs.rmSync(dir, { recursive: true, force: true });
});

const fileWith = (name: string, content: string | Uint8Array) => {
  const file = nodePath.join(dir, name);
  nodeFs.writeFileSync(file, content);
  return file;
};

type WayIn = (store: AppStore) => Promise<void>;

const WAYS: Array<[string, WayIn, string]> = [
  ['the command line', (store) => fileFlowsFor(store).openFileFromPath(fileWith('a.md', LOADED)), LOADED],
  [
    'Open',
    (store) => {
      bridge.dialogAnswers.push(fileWith('a.md', LOADED));
      return fileFlowsFor(store).handleOpenMarkdown();
    },
    LOADED,
  ],
  [
    'New File (its place not chosen)',
    (store) => {
      bridge.dialogAnswers.push(null);
      return fileFlowsFor(store).handleNewFile();
    },
    '',
  ],
  [
    'Open Encrypted',
    async (store) => {
      const { encryptTextToBytes } = await loadQvlt();
      bridge.dialogAnswers.push(fileWith('a.qvlt', encryptTextToBytes(LOADED, 'pw')));
      fileFlowsFor(store).handleOpenEncrypted();
      await vi.waitFor(() => expect(store.getState().password.open).toBe(true));
      store.getState().password.onSubmit('pw');
      await vi.waitFor(() => expect(store.getState().text).toBe(LOADED));
    },
    LOADED,
  ],
  [
    'Reload from disk',
    (store) => {
      const file = fileWith('a.md', LOADED);
      return showReloaded(store, pathTarget(file), pathLook(file), LOADED);
    },
    LOADED,
  ],
  [
    // The same text as before the load: still where the history starts.
    'Reload from disk of the text shown',
    (store) => {
      const file = fileWith('a.md', 'before, edited');
      return showReloaded(store, pathTarget(file), pathLook(file), 'before, edited');
    },
    'before, edited',
  ],
];

describe('the undo history after a file becomes the document', () => {
  it.each(WAYS)('%s', async (_name, wayIn, loaded) => {
    expect(await undoAfter(createAppStore({ text: 'before' }), wayIn)).toEqual(startsAt(loaded));
  });
});
