// A file of an open repository on the desktop, over real files: opening it from the file list over
// unsaved text asks first, and Save & Stage over a file another program changed asks before writing.
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { createAppStore } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import { installDesktopBridge, type TestBridge } from '../files/testing/desktopBridge';
import { createGitFlows } from './flows';
import { createGitStore } from './gitState';
import type { GitBackend } from './types';

let bridge: TestBridge;
let repo: string;
beforeEach(() => {
  repo = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-repo-file-'));
  bridge = installDesktopBridge();
});
afterEach(() => {
  bridge.uninstall();
  nodeFs.rmSync(repo, { recursive: true, force: true });
});

function setUp() {
  const app = createAppStore();
  app.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
  const git = createGitStore();
  const add = vi.fn(async () => {});
  const backend = { add, getRepoDir: () => repo, getCurrentBranch: async () => 'main', status: async () => ({ modified: [], staged: [], untracked: [] }) };
  git.setState({ backend: backend as unknown as GitBackend });
  app.actions.updateFile({ repoPath: repo, isGitRepo: true });
  return { app, add, flows: createGitFlows({ app, git, isDesktop: () => true }) };
}

/** Answers the open confirmation as its button with this label does. */
async function answer(app: ReturnType<typeof createAppStore>, label: string) {
  await vi.waitFor(() => expect(app.getState().confirm.open).toBe(true));
  const q = app.getState().confirm;
  app.actions.closeConfirm();
  if (q.alternative?.label === label) await q.alternative.onSelect();
  else if (q.confirmLabel === label) await q.onConfirm();
  else q.onCancel?.();
  return q;
}

it('Save & Stage over a file another program changed asks; Cancel writes and stages nothing, Overwrite does both', async () => {
  const file = nodePath.join(repo, 'a.md');
  nodeFs.writeFileSync(file, '# A\n');
  const { app, add, flows } = setUp();
  await flows.selectRepoFile('a.md');
  expect(app.getState().text).toBe('# A\n');
  app.actions.setText('# A\nmine\n');
  nodeFs.appendFileSync(file, 'theirs\n');

  const first = flows.saveAndStage();
  expect((await answer(app, 'Cancel')).title).toBe('File changed on disk');
  await first;
  expect(nodeFs.readFileSync(file, 'utf8')).toBe('# A\ntheirs\n');
  expect(add).not.toHaveBeenCalled();

  const second = flows.saveAndStage();
  await answer(app, 'Overwrite');
  await second;
  expect(nodeFs.readFileSync(file, 'utf8')).toBe('# A\nmine\n');
  expect(add).toHaveBeenCalledWith('a.md');
});

it('opening a file from the list over unsaved text asks first; Cancel keeps the text', async () => {
  nodeFs.writeFileSync(nodePath.join(repo, 'a.md'), '# A\n');
  nodeFs.writeFileSync(nodePath.join(repo, 'b.md'), '# B\n');
  const { app, flows } = setUp();
  await flows.selectRepoFile('a.md');
  app.actions.setText('# A\nunsaved\n');
  const opening = flows.selectRepoFile('b.md');
  expect((await answer(app, 'Cancel')).title).toBe('Unsaved changes');
  await opening;
  expect(app.getState().text).toBe('# A\nunsaved\n');
  const again = flows.selectRepoFile('b.md');
  await answer(app, 'Discard');
  await again;
  expect(app.getState().text).toBe('# B\n');
});
