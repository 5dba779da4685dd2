import { execFileSync } from 'node:child_process';
import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, isDocumentModified, type AppStore, type ConfirmOptions, type Integrations, type Saver } from '../app';
import { ENGLISH_TABLE, translate } from '../i18n';
import german from '../locales/de.json';
import { imageBasePath, type CurrentFile, type DocumentKind } from '../document';
import { createFileFlows, type FileFlowDeps } from './fileFlows';
import { loadQvlt } from '../vault';
import { installDesktopBridge, type TestBridge } from './testing/desktopBridge';
import { MemoryDirectory, MemoryFile, asDir } from './testing/memoryHandles';
import { pageGlobals } from '../platform';

const { CURRENT_FORM_ERROR, encryptTextToBytes } = await loadQvlt();

const download = vi.fn();
vi.mock('file-saver', () => ({ saveAs: (...a: unknown[]) => download(...a) }));

// The state the flows act on, under the names the root used to hand them in; each field reads and
// writes the application state.
interface RootView {
  editorContent: string;
  currentFilePath: string | null;
  currentCloudNote: { title: string } | null;
  currentDirHandle: CurrentFile['folderHandle'];
  currentRepoPath: string | null;
  isGitRepo: boolean;
}

function viewOf(store: AppStore): RootView {
  const view = {} as RootView;
  const field = <K extends keyof RootView>(name: K, get: () => RootView[K], set: (v: RootView[K]) => void) =>
    Object.defineProperty(view, name, { enumerable: true, get, set });
  const file = () => store.getState().file;
  const update = store.actions.updateFile;
  field('editorContent', () => store.getState().text, (v) => store.actions.setText(v));
  field('currentFilePath', () => file().path, (v) => update({ path: v }));
  field('currentCloudNote', () => file().cloudNote, (v) => update({ cloudNote: v as CurrentFile['cloudNote'] }));
  field('currentDirHandle', () => file().folderHandle, (v) => update({ folderHandle: v }));
  field('currentRepoPath', () => file().repoPath, (v) => update({ repoPath: v }));
  field('isGitRepo', () => file().isGitRepo, (v) => update({ isGitRepo: v }));
  return view;
}

type Plugins = { savers?: Partial<Record<DocumentKind, Saver>>; integrations?: Partial<Integrations> };

// A stand-in for the root: a real application state, recorded toasts, questions and confirmations,
// and what other features would register (a repository's tools by default).
function makeRoot(initial: Partial<RootView> = {}, plugins: Plugins = {}) {
  const store = createAppStore();
  store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
  const state = viewOf(store);
  Object.assign(state, initial);
  // The starting text is the saved one: nothing to ask about before opening another document.
  store.actions.markSaved();
  const toasts: [string, string | undefined][] = [];
  const asked: ((pw: string) => void)[] = [];
  const confirms: ConfirmOptions[] = [];
  store.subscribe((now, before) => {
    for (const t of now.toasts.slice(before.toasts.length)) toasts.push([t.message, t.type]);
    if (now.password !== before.password && now.password.open) asked.push(now.password.onSubmit);
    if (now.confirm !== before.confirm && now.confirm.open) confirms.push(now.confirm);
  });
  const repository = {
    opened: vi.fn<Integrations['repository-opened']>(async () => {}),
    status: vi.fn<Integrations['repository-status']>(async () => {}),
    closed: vi.fn<Integrations['repository-closed']>(async () => {}),
  };
  const savers: Partial<Record<DocumentKind, Saver>> = { ...plugins.savers };
  const integrations: Partial<Integrations> = {
    'repository-opened': repository.opened,
    'repository-status': repository.status,
    'repository-closed': repository.closed,
    ...plugins.integrations,
  };
  const deps: FileFlowDeps = {
    store,
    plugins: {
      saver: async (kind) => savers[kind],
      integration: async (name) => integrations[name],
    },
  };
  const flows = createFileFlows(() => deps);
  return {
    state,
    store,
    toasts,
    confirms,
    repository,
    savers,
    flows,
    statusChanges: () => repository.status.mock.calls.map((call) => call[1]),
    lastToast: () => toasts[toasts.length - 1],
    /** Answers the password question; the decryption code loads on demand, so this waits for it. */
    answerPassword: async (pw: string) => {
      await vi.waitFor(() => expect(asked.length).toBeGreaterThan(0));
      asked.shift()!(pw);
      await vi.dynamicImportSettled();
      await flush();
    },
    pendingQuestions: () => asked.length,
    /** Answers the open confirmation as its button with this label does (once it is open). */
    answer: async (label: string) => {
      await vi.waitFor(() => expect(store.getState().confirm.open).toBe(true));
      const q = store.getState().confirm;
      store.actions.closeConfirm();
      if (q.alternative?.label === label) await q.alternative.onSelect();
      else if (q.confirmLabel === label) await q.onConfirm();
      else if (q.cancelLabel === label) q.onCancel?.();
      else throw new Error(`no button "${label}" in ${JSON.stringify([q.cancelLabel, q.alternative?.label, q.confirmLabel])}`);
    },
  };
}

type Root = ReturnType<typeof makeRoot>;
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  download.mockReset();
  for (const m of ['error', 'log', 'warn'] as const) vi.spyOn(console, m).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('desktop', () => {
  let bridge: TestBridge;
  let dir: string;
  const file = (name: string, text?: string) => {
    const p = nodePath.join(dir, name);
    if (text !== undefined) nodeFs.writeFileSync(p, text);
    return p;
  };
  const read = (p: string) => nodeFs.readFileSync(p, 'utf8');

  beforeEach(() => {
    dir = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-flows-'));
    bridge = installDesktopBridge();
  });
  afterEach(() => {
    bridge.uninstall();
    nodeFs.rmSync(dir, { recursive: true, force: true });
  });

  it('Open Markdown, edit, Save writes the file back', async () => {
    const root = makeRoot({ currentCloudNote: { title: 'old note' } });
    const a = file('a.md', '# A');
    bridge.dialogAnswers.push(a);
    await root.flows.handleOpenMarkdown();
    expect(root.state).toMatchObject({ editorContent: '# A', currentFilePath: a, currentCloudNote: null });
    expect(root.lastToast()).toEqual(['File opened!', 'info']);
    const modified = () => isDocumentModified(root.store.getState());
    expect(modified()).toBe(false);
    root.state.editorContent = '# A edited';
    expect(modified()).toBe(true);
    await root.flows.saveDocument();
    expect(read(a)).toBe('# A edited');
    expect(root.lastToast()).toEqual(['File saved successfully!', 'success']);
    expect(modified()).toBe(false);

    // A picked file that is not text: the toast says so, the document and its file stay.
    const picture = nodePath.join(dir, 'picture.md');
    nodeFs.writeFileSync(picture, Buffer.from('89504e470d0a1a0a00000000', 'hex'));
    bridge.dialogAnswers.push(picture);
    await root.flows.handleOpenMarkdown();
    expect(root.lastToast()).toEqual([`Failed to open file: ${picture} (not a text file)`, 'error']);
    expect(root.state).toMatchObject({ editorContent: '# A edited', currentFilePath: a });
    expect(modified()).toBe(false);
  });

  it('New File creates the empty file and makes it current; cancelled, Save has nowhere to go', async () => {
    const root = makeRoot({ editorContent: 'old text', currentFilePath: file('old.md', 'old text') });
    const created = file('new.md');
    bridge.dialogAnswers.push(created);
    await root.flows.handleNewFile();
    expect(bridge.dialogCalls[0].options.defaultPath).toBe('new-file.md');
    expect(read(created)).toBe('');
    expect(root.state).toMatchObject({ editorContent: '', currentFilePath: created });
    expect(root.statusChanges()).toEqual([]);
    expect(root.lastToast()).toEqual(['New file created successfully', 'success']);

    root.state.editorContent = 'typed';
    const asked = root.flows.handleNewFile(); // the text is not saved: Discard, then the dialog is cancelled
    await root.answer('Discard');
    await asked;
    expect(root.state).toMatchObject({ editorContent: '', currentFilePath: null });
    await root.flows.saveDocument();
    expect(root.lastToast()).toEqual(['No file is currently open. Use "Save As" to save to a new file.', 'info']);
  });

  it('a new document after one in a repository lies in none: no status once its dialog is cancelled', async () => {
    execFileSync('git', ['init', '-q', dir]);
    const root = makeRoot();
    await root.flows.openFileFromPath(file('a.md', 'in repo'));
    expect(root.store.getState().file).toMatchObject({ repoPath: dir, repoTop: dir, isGitRepo: true });
    await root.flows.handleNewFile();
    expect(root.store.getState().file).toMatchObject({ path: null, repoPath: null, repoTop: null, isGitRepo: false });
    expect(root.repository.closed).toHaveBeenCalledTimes(1);
    expect(root.statusChanges()).toEqual(['refresh']);
  });

  it('Save reports a failed write, naming the file and why, and the old file stays', async () => {
    const a = file('a.md', 'kept');
    const root = makeRoot({ currentFilePath: `${a}/not-a-folder.md` });
    root.state.editorContent = 'new';
    await root.flows.saveDocument();
    expect(root.lastToast()).toEqual([expect.stringMatching(/^Nothing was written to ".*\/a\.md\/not-a-folder\.md": .*not a directory/), 'error']);
    expect(read(a)).toBe('kept');
    expect(isDocumentModified(root.store.getState())).toBe(true);
  });

  // The shell's refusals, as it words them, and what a German window says.
  it.each([
    ['a folder on PATH', 'in a folder programs are started from (on PATH)', 'aus diesem Ordner werden Programme gestartet'],
    ["git's settings", "one of git's own settings files", 'es ist eine der Einstellungsdateien von git'],
    [
      'a kind of file the program does not write',
      'RizuRazede writes Markdown, text and its export files here; use Save As to choose another kind of file',
      'RizuRazede schreibt hier Markdown, Text und seine Exportdateien',
    ],
    ['a reason the window does not know', 'a reason of tomorrow', 'a reason of tomorrow'],
  ])('a Save As refused for %s says why, keeps the old name, and Save writes the old file', async (_n, why, expected) => {
    const old = file('old.md', 'old text');
    const root = makeRoot({ currentFilePath: old });
    root.store.actions.setTranslator((key, fallback) => translate(german, ENGLISH_TABLE, key, fallback));
    const refused = file('refused.md');
    bridge.beforeWrite = (at) => {
      if (at === refused) throw `forbidden path: "${at}": ${why}`;
    };
    root.state.editorContent = 'new text';
    bridge.dialogAnswers.push(refused);
    await root.flows.handleSaveAs();
    const [message, type] = root.lastToast();
    expect(type).toBe('error');
    expect(message).toContain(`In „${refused}“ wurde nichts geschrieben: ${expected}`);
    expect(message).toContain(`Das Dokument ist weiterhin „${old}“`);
    expect(nodeFs.existsSync(refused)).toBe(false);
    expect(root.state.currentFilePath).toBe(old);
    await root.flows.saveDocument();
    expect(read(old)).toBe('new text');
  });

  it.each([
    ['a path from the shell', (root: Root, p: string) => root.flows.openFileFromPath(p)],
    ['Open Markdown', (root: Root, p: string) => (bridge.dialogAnswers.push(p), root.flows.handleOpenMarkdown())],
    ['New File', (root: Root, p: string) => (bridge.dialogAnswers.push(p), root.flows.handleNewFile())],
  ])('%s: the document outside any repository leaves none active, one inside makes its own active', async (_name, open) => {
    const repo = nodePath.join(dir, 'repo');
    nodeFs.mkdirSync(repo);
    execFileSync('git', ['init', '-q', repo]);
    nodeFs.mkdirSync(nodePath.join(dir, 'plain'));
    const root = makeRoot({ currentRepoPath: '/elsewhere', isGitRepo: true });

    const outside = file('plain/a.md', 'a');
    await open(root, outside);
    expect(root.state).toMatchObject({ currentFilePath: outside, currentRepoPath: null, isGitRepo: false });
    expect(root.repository.closed).toHaveBeenCalledTimes(1);

    const inside = file('repo/b.md', 'b');
    await open(root, inside);
    expect(root.state).toMatchObject({ currentFilePath: inside, currentRepoPath: repo, isGitRepo: true });
    expect(root.repository.opened).toHaveBeenLastCalledWith(root.store, { dir: repo });
    expect(root.statusChanges().at(-1)).toBe('refresh');
  });

  // A save cut short left newer text beside the file: opening the file offers it, and nothing
  // left is removed, whichever the answer.
  it.each([
    ['a path from the shell', (root: Root, p: string) => root.flows.openFileFromPath(p)],
    ['Open Markdown', (root: Root, p: string) => (bridge.dialogAnswers.push(p), root.flows.handleOpenMarkdown())],
  ])('%s offers the text a cut-short save left beside the file', async (_name, open) => {
    const doc = file('notes.md', 'old text');
    const left = file('.notes.md.rizu-Ab12Cd', 'newer text');
    file('.notes.md.rizu-Ef34Gh', 'old text'); // the file's own text: nothing to offer
    for (const [answer, shown, written] of [
      ['Keep the file as it is', 'old text', 'old text'],
      ['Open that text', 'newer text', 'newer text'],
    ] as const) {
      const root = makeRoot();
      await open(root, doc);
      const q = root.store.getState().confirm;
      expect(q.open).toBe(true);
      expect(q.message).toBe(
        'A save of "notes.md" was cut short (the program was stopped during it) and left text beside it that the file does not hold, ' +
          'in ".notes.md.rizu-Ab12Cd". Open that text in the editor? It goes under "notes.md" only when you save; ' +
          'if you keep the file as it is, nothing changes and the text stays where it is.',
      );
      await root.answer(answer);
      expect(root.state).toMatchObject({ editorContent: shown, currentFilePath: doc });
      // Taken, the text stands unsaved in the editor until Save puts it under the name.
      expect(isDocumentModified(root.store.getState())).toBe(answer === 'Open that text');
      expect(read(doc)).toBe('old text');
      expect(read(left)).toBe('newer text');
      await root.flows.saveDocument();
      expect(read(doc)).toBe(written);
      nodeFs.writeFileSync(doc, 'old text');
    }

    // Nothing left with other text: no question.
    nodeFs.rmSync(left);
    const root = makeRoot();
    await open(root, doc);
    expect(root.confirms).toHaveLength(0);
  });

  describe('openFileFromPath', () => {
    it('opens a file inside a repository and points git at its folder', async () => {
      execFileSync('git', ['init', '-q', dir]);
      const a = file('a.md', 'in repo');
      const root = makeRoot();
      await root.flows.openFileFromPath(a);
      expect(root.state).toMatchObject({ editorContent: 'in repo', currentFilePath: a, currentRepoPath: dir, isGitRepo: true });
      expect(root.repository.opened).toHaveBeenCalledWith(root.store, { dir });
      expect(root.statusChanges()).toEqual(['refresh']);
      expect(root.lastToast()).toEqual(['Opened file from Git repository: a.md', 'success']);
    });

    it('splits a path at its last backslash for the repository test and the name', async () => {
      const p = file('win\\name.md', 'w');
      const root = makeRoot();
      await root.flows.openFileFromPath(p);
      expect(root.lastToast()).toEqual(['Opened file: name.md', 'success']);
      expect(root.state.isGitRepo).toBe(false);
    });

    it.each([
      ['missing.md', null, 'no such file'],
      ['picture.md', Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'), 'not a text file'],
      ['latin1.txt', Buffer.from('caf\xe9', 'latin1'), 'not UTF-8 text'],
    ])('%s cannot be opened: the toast says why and nothing changes', async (name, bytes, reason) => {
      const p = nodePath.join(dir, name);
      if (bytes) nodeFs.writeFileSync(p, bytes);
      const root = makeRoot({ editorContent: 'keep', currentFilePath: `${dir}/notes.md` });
      root.store.actions.markSaved('kept');
      await root.flows.openFileFromPath(p);
      expect(root.lastToast()).toEqual([`Failed to open file: ${p} (${reason})`, 'error']);
      expect(root.state).toMatchObject({ editorContent: 'keep', currentFilePath: `${dir}/notes.md` });
      expect(root.store.getState().savedText).toBe('kept');
    });

    it('a German window says in German why a file cannot be opened', async () => {
      const p = nodePath.join(dir, 'absent.md');
      const root = makeRoot();
      root.store.actions.setTranslator((key, fallback) => translate(german, ENGLISH_TABLE, key, fallback));
      await root.flows.openFileFromPath(p);
      expect(root.lastToast()).toEqual([`Failed to open file: ${p} (keine solche Datei)`, 'error']);
    });

    it('".QVLT" asks for the password; cancel, wrong and right answers', async () => {
      const secret = nodePath.join(dir, 'Secret.QVLT');
      nodeFs.writeFileSync(secret, encryptTextToBytes('# top secret ✓', 'pw'));
      const root = makeRoot({ editorContent: 'before', currentFilePath: '/some/other.md' });

      await root.flows.openFileFromPath(secret);
      await root.answerPassword('');
      await root.flows.openFileFromPath(secret);
      await root.answerPassword('wrong');
      expect(root.state.editorContent).toBe('before');
      expect(root.lastToast()).toEqual([`Decryption failed: ${CURRENT_FORM_ERROR}`, 'error']);

      await root.flows.openFileFromPath(secret);
      await root.answerPassword('pw');
      expect(root.state).toMatchObject({ editorContent: '# top secret ✓', currentFilePath: '/some/other.md' });
      expect(root.lastToast()).toEqual(['File decrypted successfully', 'success']);
      expect(root.toasts).toHaveLength(2);
    });

    it('Open Encrypted and the command line: relative images are read next to the encrypted file', async () => {
      const secret = nodePath.join(dir, 'vault.qvlt');
      nodeFs.writeFileSync(secret, encryptTextToBytes('![pic](pic.png)', 'pw'));
      const root = makeRoot({ editorContent: 'before', currentFilePath: '/some/other.md' });
      const images = () => imageBasePath(root.store.getState().file);
      expect(images()).toBe('/some/other.md');
      bridge.dialogAnswers.push(secret);
      root.flows.handleOpenEncrypted();
      await vi.waitFor(() => expect(root.pendingQuestions()).toBe(1));
      await root.answerPassword('pw');
      expect(root.state).toMatchObject({ editorContent: '![pic](pic.png)', currentFilePath: '/some/other.md' });
      expect(images()).toBe(secret);

      const copy = file('copy.qvlt');
      nodeFs.copyFileSync(secret, copy);
      await root.flows.openFileFromPath(copy);
      await root.answerPassword('pw');
      expect(images()).toBe(copy);
    });

    it('an encrypted file that cannot be read is reported before any question', async () => {
      const root = makeRoot();
      await root.flows.openFileFromPath(`${dir}/gone.qvlt`);
      expect(root.pendingQuestions()).toBe(0);
      expect(root.lastToast()?.[0]).toMatch(/^Failed to read file: /);
    });
  });

  describe('text from elsewhere is not saved over the current file without asking', () => {
    // Each road puts a text over plain.md that is not its own, while plain.md stays the save target.
    const roads: Array<[string, (root: Root) => Promise<void>, string, string]> = [
      [
        'decrypted text',
        async (root) => {
          const secret = file('s.qvlt');
          nodeFs.writeFileSync(secret, encryptTextToBytes('OTHER', 'pw'));
          await root.flows.openFileFromPath(secret);
          await root.answerPassword('pw');
        },
        'Save unencrypted',
        'This text was decrypted from an encrypted file. Saving writes it unencrypted to "{{target}}".',
      ],
      [
        'Open TXT',
        async (root) => {
          bridge.dialogAnswers.push(file('x.txt', 'OTHER'));
          root.flows.handleOpenTxt();
          await vi.waitFor(() => expect(root.state.editorContent).toBe('OTHER'));
          expect(bridge.dialogCalls.at(-1)!.options.filters).toEqual([{ name: 'Text Document', extensions: ['txt'] }]);
        },
        'Replace',
        'Save the text of x.txt into plain.md? Its content will be replaced.',
      ],
    ];
    async function over(road: (root: Root) => Promise<void>) {
      const target = file('plain.md', 'plain');
      const root = makeRoot({ editorContent: 'plain', currentFilePath: target });
      await road(root);
      expect(root.state).toMatchObject({ editorContent: 'OTHER', currentFilePath: target });
      return { root, target };
    }

    it.each(roads)('%s: Save asks first; Cancel writes nothing, the answer writes once and stops the asking', async (_n, road, yes, message) => {
      const { root, target } = await over(road);
      expect(root.store.getState().file.textFrom).not.toBeNull();
      const first = root.flows.saveDocument();
      await root.answer('Cancel');
      await first;
      expect(root.confirms).toHaveLength(1);
      expect(root.confirms[0].message.split('\n')[0]).toBe(message.replace('{{target}}', target));
      expect(root.confirms[0].confirmLabel).toBe(yes);
      expect(read(target)).toBe('plain');

      const second = root.flows.saveDocument();
      await root.answer(yes);
      await second;
      expect(read(target)).toBe('OTHER');
      root.state.editorContent = 'OTHER, edited';
      await root.flows.saveDocument();
      expect(read(target)).toBe('OTHER, edited');
      expect(root.confirms).toHaveLength(2);
    });

    it.each(roads.flatMap(([name, road]) => [
      [name, 'Save As', road, 'chosen.md', (r: Root) => r.flows.handleSaveAs()] as const,
      [name, 'Open Markdown', road, 'other.md', (r: Root) => r.flows.handleOpenMarkdown()] as const,
    ]))('%s, then %s: no question', async (_n, _m, road, name, run) => {
      const chosen = file(name, 'other');
      const { root } = await over(road);
      bridge.dialogAnswers.push(chosen);
      // Nothing unsaved to ask about before Open Markdown: only the marker is under test.
      root.store.actions.markSaved();
      await run(root);
      root.state.editorContent = 'later';
      await root.flows.saveDocument();
      expect(root.confirms).toHaveLength(0);
      expect(read(chosen)).toBe('later');
    });

    it('opening a note afterwards is a different target: no question', async () => {
      const saveCurrentCloudNote = vi.fn(async () => {});
      const { root } = await over(roads[0][1]);
      root.savers['cloud-note'] = { save: saveCurrentCloudNote };
      root.state.currentCloudNote = { title: 'n' };
      await root.flows.saveDocument();
      expect(root.confirms).toHaveLength(0);
      expect(saveCurrentCloudNote).toHaveBeenCalled();
    });
  });

  describe('a file changed on disk since it was read or saved here', () => {
    const question = (root: ReturnType<typeof makeRoot>) => {
      const q = root.store.getState().confirm;
      return q.open ? [q.title, q.cancelLabel, q.alternative?.label, q.confirmLabel] : null;
    };
    const openAndEdit = async (text: string, edit: string) => {
      const a = file('a.md', text);
      const root = makeRoot();
      bridge.dialogAnswers.push(a);
      await root.flows.handleOpenMarkdown();
      root.state.editorContent = edit;
      return { a, root };
    };

    it('the questions speak the language chosen', async () => {
      const { a, root } = await openAndEdit('one\n', 'one\nmine\n');
      root.store.actions.setTranslator((key, fallback) => translate(german, ENGLISH_TABLE, key, fallback));
      nodeFs.appendFileSync(a, 'theirs\n');
      const saving = root.flows.saveDocument();
      await vi.waitFor(() => expect(question(root)).toEqual(['Datei auf dem Datenträger geändert', 'Abbrechen', 'Vom Datenträger neu laden', 'Überschreiben']));
      expect(root.store.getState().confirm.message).toMatch(/^„a\.md“ wurde von einem anderen Programm geändert/);
      await root.answer('Abbrechen');
      await saving;
      const opening = root.flows.handleNewFile();
      await vi.waitFor(() => expect(root.store.getState().confirm.open).toBe(true));
      const q = root.store.getState().confirm;
      expect([q.title, q.message, q.cancelLabel, q.alternative?.label, q.confirmLabel]).toEqual([
        'Ungespeicherte Änderungen',
        '„a.md“ hat Änderungen, die nicht gespeichert sind. Vor dem Öffnen eines anderen Dokuments speichern?',
        'Abbrechen',
        'Verwerfen',
        'Speichern',
      ]);
      await root.answer('Abbrechen');
      await opening;
      expect(read(a)).toBe('one\ntheirs\n');
    });

    it('Save asks and writes nothing until the answer: Cancel keeps the other change, Overwrite writes', async () => {
      const { a, root } = await openAndEdit('one\n', 'one\nmine\n');
      nodeFs.appendFileSync(a, 'theirs\n');
      const saving = root.flows.saveDocument();
      await vi.waitFor(() => expect(question(root)).toEqual(['File changed on disk', 'Cancel', 'Reload from disk', 'Overwrite']));
      expect(root.store.getState().confirm.message).toContain('"a.md"');
      expect(read(a)).toBe('one\ntheirs\n');
      await root.answer('Cancel');
      await saving;
      expect(read(a)).toBe('one\ntheirs\n');
      expect(isDocumentModified(root.store.getState())).toBe(true);

      const again = root.flows.saveDocument();
      await root.answer('Overwrite');
      await again;
      expect(read(a)).toBe('one\nmine\n');
      expect(root.lastToast()).toEqual(['File saved successfully!', 'success']);
      // What was written is remembered: the next Save goes through without a question.
      root.state.editorContent = 'one\nmine\nmore\n';
      await root.flows.saveDocument();
      expect(read(a)).toBe('one\nmine\nmore\n');
      expect(root.confirms).toHaveLength(2);
    });

    it('Reload from disk shows the file as it is now, as saved text', async () => {
      const { a, root } = await openAndEdit('one\n', 'mine');
      nodeFs.writeFileSync(a, 'rewritten elsewhere\n');
      const saving = root.flows.saveDocument();
      await root.answer('Reload from disk');
      await saving;
      expect(root.state.editorContent).toBe('rewritten elsewhere\n');
      expect(read(a)).toBe('rewritten elsewhere\n');
      expect(isDocumentModified(root.store.getState())).toBe(false);
      root.state.editorContent = 'on top of theirs';
      await root.flows.saveDocument();
      expect(read(a)).toBe('on top of theirs');
    });

    it.each([
      ['deleted', (a: string) => nodeFs.rmSync(a)],
      ['only touched', (a: string) => nodeFs.utimesSync(a, new Date(), new Date(Date.now() + 60_000))],
      ['changed and changed back', (a: string) => (nodeFs.writeFileSync(a, 'x'), nodeFs.writeFileSync(a, 'one\n'))],
    ])('a file %s meanwhile is written without a question', async (_name, change) => {
      const { a, root } = await openAndEdit('one\n', 'mine');
      change(a);
      await root.flows.saveDocument();
      expect(root.confirms).toHaveLength(0);
      expect(read(a)).toBe('mine');
      // Written again under its old name: the notice says what happened to it.
      const gone = '"a.md" had been deleted or moved away by another program: it is written again under its old name.';
      expect(root.lastToast()).toEqual(_name === 'deleted' ? [gone, 'warning'] : ['File saved successfully!', 'success']);
    });

    // Saves pressed while one is under way wait for it, in order: each checks the disk against the
    // stamp of the one before (never taking our own write for another program's), and says it waits.
    it('Saves pressed in a burst run one after another: no question, the newest text written', async () => {
      const { a, root } = await openAndEdit('one\n', 'first');
      const saves = [root.flows.saveDocument()];
      root.state.editorContent = 'second';
      saves.push(root.flows.saveDocument());
      root.state.editorContent = 'third';
      saves.push(root.flows.saveDocument());
      await Promise.all(saves);
      expect(root.confirms).toHaveLength(0);
      expect(read(a)).toBe('third');
      expect(root.state.editorContent).toBe('third');
      expect(root.toasts).toContainEqual(['Saving "a.md"… it waits for the save before it.', 'info']);
      expect(root.store.getState().toasts.some((t) => t.message.startsWith('Saving'))).toBe(false);
      expect(isDocumentModified(root.store.getState())).toBe(false);
    });

    // The stamp of a Save is the file the write named, not what a look right afterwards finds:
    // another program may have put its own file there in between.
    it.each([
      ['Save', 'stays there: the next Save asks', false],
      ['Save', 'gives way to our text again: the next Save writes without a question', true],
      ['Save As', 'gives way to our text again: the next Save writes without a question', true],
    ])('a file put there right after a %s %s', async (first, _name, putBack) => {
      const { a, root } = await openAndEdit('one\n', 'mine\n');
      let ours: nodeFs.Stats | null = null;
      bridge.afterWrite = (path) => {
        bridge.afterWrite = undefined;
        ours = nodeFs.statSync(path);
        nodeFs.writeFileSync(`${path}.theirs`, 'their longer text\n');
        nodeFs.renameSync(`${path}.theirs`, path);
      };
      if (first === 'Save As') bridge.dialogAnswers.push(a);
      await (first === 'Save As' ? root.flows.handleSaveAs() : root.flows.saveDocument());
      expect(root.store.getState().file.diskStamp).toMatchObject({
        fileId: `${ours!.dev}:${ours!.ino}`,
        size: ours!.size,
        mtime: Math.floor(ours!.mtimeMs),
      });
      if (putBack) nodeFs.writeFileSync(a, 'mine\n');
      root.state.editorContent = 'mine\nmore\n';
      const saving = root.flows.saveDocument();
      // Settles when the Save is done or asks, whichever comes first.
      await Promise.race([saving, new Promise((asked) => root.store.subscribe((now) => now.confirm.open && asked(null)))]);
      expect(question(root)).toEqual(putBack ? null : ['File changed on disk', 'Cancel', 'Reload from disk', 'Overwrite']);
      if (!putBack) await root.answer('Cancel');
      await saving;
      expect(read(a)).toBe(putBack ? 'mine\nmore\n' : 'their longer text\n');
    });

    it("two windows on one file: the second Save asks instead of removing the first one's", async () => {
      const a = file('a.md', 'base\n');
      const [first, second] = [makeRoot(), makeRoot()];
      for (const root of [first, second]) {
        bridge.dialogAnswers.push(a);
        await root.flows.handleOpenMarkdown();
      }
      first.state.editorContent = 'base\nfirst\n';
      await first.flows.saveDocument();
      second.state.editorContent = 'base\nsecond\n';
      const saving = second.flows.saveDocument();
      await second.answer('Cancel');
      await saving;
      expect(read(a)).toBe('base\nfirst\n');
    });
  });

  describe('opening another document over unsaved text', () => {
    const other = () => file('other.md', 'other text');
    const commands: [string, (r: ReturnType<typeof makeRoot>) => Promise<unknown>][] = [
      ['New File', (r) => r.flows.handleNewFile()],
      ['Open Markdown', (r) => r.flows.handleOpenMarkdown()],
      ['a path from the shell', (r) => r.flows.openFileFromPath(other())],
    ];

    it.each(commands)('%s asks Save / Discard / Cancel; Cancel keeps everything and opens nothing', async (_n, run) => {
      const a = file('a.md', 'saved');
      const root = makeRoot({ currentFilePath: a });
      root.state.editorContent = 'typed, not saved';
      bridge.dialogAnswers.push(other());
      const going = run(root);
      await vi.waitFor(() => expect(root.store.getState().confirm.open).toBe(true));
      const q = root.store.getState().confirm;
      expect([q.title, q.message]).toEqual([
        'Unsaved changes',
        '"a.md" has changes that are not saved. Save them before opening another document?',
      ]);
      expect([q.cancelLabel, q.alternative?.label, q.confirmLabel]).toEqual(['Cancel', 'Discard', 'Save']);
      await root.answer('Cancel');
      await going;
      expect(root.state).toMatchObject({ editorContent: 'typed, not saved', currentFilePath: a });
      expect(bridge.dialogCalls).toHaveLength(0);
      expect(read(a)).toBe('saved');
    });

    it.each(commands)('%s: Discard goes on without writing, Save writes first', async (_n, run) => {
      for (const [answer, written] of [['Discard', 'saved'], ['Save', 'typed']] as const) {
        const a = file('a.md', 'saved');
        const root = makeRoot({ currentFilePath: a });
        root.state.editorContent = 'typed';
        bridge.dialogAnswers.splice(0, Infinity, other());
        const going = run(root);
        await root.answer(answer);
        await going;
        expect(read(a)).toBe(written);
        expect(root.state.currentFilePath).not.toBe(a);
      }
    });

    it('with nothing unsaved (or the text equal to the file) no question is asked', async () => {
      const a = file('a.md', 'same');
      const root = makeRoot({ currentFilePath: a, editorContent: 'same' });
      bridge.dialogAnswers.push(other());
      await root.flows.handleOpenMarkdown();
      expect(root.state.editorContent).toBe('other text');
      expect(root.confirms).toHaveLength(0);
    });
  });
});
describe('browser', () => {
  const setPickers = (p: Record<string, unknown>) => Object.assign(window, p);
  afterEach(() => {
    for (const k of ['showOpenFilePicker', 'showSaveFilePicker'] as const) delete pageGlobals()![k];
  });

  it('Save into an open folder writes the whole relative path', async () => {
    const folder = MemoryDirectory.from('site', { 'docs/guide.md': 'old', 'guide.md': 'top level' });
    const root = makeRoot({ editorContent: 'new guide', currentFilePath: 'docs\\guide.md', currentDirHandle: asDir(folder) });
    await root.flows.saveDocument();
    expect(folder.read('docs/guide.md')).toBe('new guide');
    expect(folder.read('guide.md')).toBe('top level');
    expect(root.lastToast()).toEqual(['File saved successfully!', 'success']);
  });

  it('Save order: a note wins over a repository and a file', async () => {
    const saveCurrentCloudNote = vi.fn(async () => {});
    const handleGitSaveAndStage = vi.fn(async () => {});
    const root = makeRoot(
      { currentCloudNote: { title: 'n' }, currentFilePath: 'a.md', isGitRepo: true, currentRepoPath: 'r' },
      { savers: { 'cloud-note': { save: saveCurrentCloudNote }, 'repository-file': { save: handleGitSaveAndStage } } },
    );
    await root.flows.saveDocument();
    root.state.currentCloudNote = null;
    await root.flows.saveDocument();
    expect(saveCurrentCloudNote).toHaveBeenCalledTimes(1);
    expect(handleGitSaveAndStage).toHaveBeenCalledTimes(1);
  });

  it('a picked file that is not UTF-8 text is refused with its reason and the document stays', async () => {
    for (const [content, expected] of [
      ['PNG\u0000\u0001', 'Failed to open file: picture.md (not a text file)'],
      ['\uFFFD but written as one', 'Failed to open file: latin1.md (not UTF-8 text)'],
    ]) {
      const bad = new MemoryFile('picture.md', content);
      if (content.startsWith('\uFFFD')) bad.getFile = async () => new File([new Uint8Array([0x63, 0x61, 0x66, 0xe9])], 'latin1.md');
      setPickers({ showOpenFilePicker: vi.fn(async () => [bad]) });
      const root = makeRoot({ editorContent: 'keep', currentFilePath: 'notes.md' });
      await root.flows.handleOpenMarkdown();
      expect(root.lastToast()?.[0]).toBe(expected);
      expect(root.state).toMatchObject({ editorContent: 'keep', currentFilePath: 'notes.md' });
    }
  });

  it('picker open, Save writes the handle, Save As moves to the picked file, and Save after an import has no target', async () => {
    const opened = new MemoryFile('notes.md', '# notes');
    const picked = new MemoryFile('copy.md');
    setPickers({ showOpenFilePicker: vi.fn(async () => [opened]), showSaveFilePicker: vi.fn(async () => picked) });
    const root = makeRoot();
    await root.flows.handleOpenMarkdown();
    expect(root.state).toMatchObject({ editorContent: '# notes', currentFilePath: 'notes.md' });
    expect(root.lastToast()).toEqual(['File opened! For Git features, use "File → Open Repository"', 'info']);
    root.state.editorContent = '# edited';
    await root.flows.saveDocument();
    expect(opened.content).toBe('# edited');

    await root.flows.handleSaveAs();
    expect(picked.content).toBe('# edited');
    expect(root.state.currentFilePath).toBe('copy.md');

    root.state.currentFilePath = null; // what an import leaves
    await root.flows.saveDocument();
    expect(root.lastToast()?.[1]).toBe('info');
  });

  it('a picked file inside a repository makes the repository active and hands it to the repository tools', async () => {
    const repo = MemoryDirectory.from('proj', { '.git/HEAD': '', 'a.md': 'A' });
    const a = (await repo.getFileHandle('a.md')) as MemoryFile & { getParent?: unknown };
    a.getParent = async () => repo;
    (repo as unknown as { getParent: unknown }).getParent = async () => null;
    setPickers({ showOpenFilePicker: vi.fn(async () => [a]) });
    const root = makeRoot();
    await root.flows.handleOpenMarkdown();
    await flush();
    expect(root.state).toMatchObject({ currentRepoPath: 'proj', isGitRepo: true, currentDirHandle: a });
    expect(root.repository.opened).toHaveBeenCalledWith(root.store, { dir: '/proj', handle: a });
    expect(root.statusChanges()).toEqual(['refresh']);
    expect(root.toasts.map((t) => t[0])).toContain('Git repository detected! Git features are now available.');
  });

  it('Save As goes elsewhere when a feature takes it over, else to a file; an open note is saved in place', async () => {
    const elsewhere = vi.fn(async () => true);
    const root = makeRoot({ editorContent: 'text' }, { integrations: { 'save-as-elsewhere': elsewhere } });
    await root.flows.handleSaveAs();
    expect(elsewhere).toHaveBeenCalledWith(root.store);
    expect(download).not.toHaveBeenCalled();
    elsewhere.mockResolvedValueOnce(false);
    await root.flows.handleSaveAs();
    expect(download).toHaveBeenCalledTimes(1);

    const saveNote = vi.fn(async () => {});
    root.savers['cloud-note'] = { save: vi.fn(), saveAs: saveNote };
    root.state.currentCloudNote = { title: 'n' };
    await root.flows.handleSaveAs();
    expect(saveNote).toHaveBeenCalledWith(root.store);
    expect([elsewhere.mock.calls.length, download.mock.calls.length]).toEqual([2, 1]);
  });

  it('Open TXT replaces only the text', async () => {
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      Object.defineProperty(this, 'files', { value: [new File(['plain text'], 't.txt')] });
      this.dispatchEvent(new Event('change'));
    });
    const root = makeRoot({ currentFilePath: 'doc.md', editorContent: 'md' });
    root.flows.handleOpenTxt();
    await vi.waitFor(() => expect(root.state.editorContent).toBe('plain text'));
    expect(root.state.currentFilePath).toBe('doc.md');
  });

  it('Open Encrypted reads the chosen file after the password and keeps the record', async () => {
    const bytes = encryptTextToBytes('from browser', 'pw');
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      expect(this.accept).toBe('.qvlt');
      Object.defineProperty(this, 'files', { value: [new File([bytes], 'x.qvlt')] });
      this.dispatchEvent(new Event('change'));
    });
    const root = makeRoot({ currentFilePath: 'doc.md' });
    root.flows.handleOpenEncrypted();
    await root.answerPassword('pw');
    await vi.waitFor(() => expect(root.state.editorContent).toBe('from browser'));
    expect(root.state.currentFilePath).toBe('doc.md');
    // Where the file lay is not known: its relative images are not read from doc.md's folder.
    expect(imageBasePath(root.store.getState().file)).toBeNull();
  });
});
