import * as nodeFs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, TestRoot, type AppStore } from '../app';
import { installDesktopBridge, type TestBridge } from '../files/testing/desktopBridge';
import { loadQvlt } from '../vault';
import type { PageGlobals } from '../platform';
import { ENGLISH_TABLE, translate } from '../i18n';
import german from '../locales/de.json';
import { exportBusy, NOTICE_DELAY_MS, runExclusive } from './busy';
import ExportMount from './ExportMount';
import type { CloudExportTarget } from './cloud';
import { ExportModal } from './ExportModal';
import { createExportFlows } from './exportFlows';
import { FileNameModal, FOCUS_DELAY_MS } from './FileNameModal';
import saveAsElsewhere from './saveAsElsewhere';
import SaveLocationDialog from './SaveLocationModal';

const markdownDownloads = vi.fn();
vi.mock('file-saver', () => ({ saveAs: (...a: unknown[]) => markdownDownloads(...a) }));

// Downloads made through a temporary object address: the blob and the name the link gives it.
let downloads: { name: string; blob: Blob }[];
beforeEach(() => {
  downloads = [];
  markdownDownloads.mockReset();
  let pending: Blob | null = null;
  URL.createObjectURL = (blob: Blob) => {
    pending = blob;
    return 'blob:test';
  };
  URL.revokeObjectURL = () => {};
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push({ name: this.download, blob: pending! });
  });
});
afterEach(() => vi.restoreAllMocks());

/** The store with the English table, as the language provider gives it. */
function inEnglish(store: AppStore) {
  store.actions.setTranslator((key, fallback) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback));
  return store;
}

function recordToasts(store: AppStore) {
  const toasts: [string, string | undefined][] = [];
  // Every notice shown, also one that took the place of an earlier notice of its operation.
  store.subscribe((now, before) => {
    const shown = new Set(before.toasts.map((t) => t.id));
    for (const t of now.toasts) if (!shown.has(t.id)) toasts.push([t.message, t.type]);
  });
  return toasts;
}

// Answers the password question and waits for the outcome: a notice or a dialog.
const answerPassword = async (store: AppStore, password: string) => {
  const outcomes = () => store.getState().toasts.length + (store.getState().openDialog ? 1 : 0);
  const before = outcomes();
  store.getState().password.onSubmit(password);
  await vi.waitFor(() => expect(outcomes()).toBeGreaterThan(before));
};

const bytesOf = (blob: Blob) =>
  new Promise<Uint8Array>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.readAsArrayBuffer(blob);
  });

function fakeCloud(providers = [{ name: 'dropbox', displayName: 'Dropbox', icon: '📦' }]) {
  return {
    getConnectedCloudProviders: vi.fn(async () => providers),
    createCloudNoteFromEditor: vi.fn(async () => {}),
    uploadFile: vi.fn(async () => true),
  } satisfies CloudExportTarget;
}

it('Save As offers the save-location dialog only while a cloud place is connected', async () => {
  for (const [target, offered] of [[fakeCloud(), true], [fakeCloud([]), false], [null, false]] as const) {
    const store = createAppStore();
    expect(await saveAsElsewhere(store, target)).toBe(offered);
    expect(store.getState().openDialog?.kind ?? null).toBe(offered ? 'save-location' : null);
  }
});

describe('encrypted export', () => {
  it('refuses a password shorter than 8 characters, and saves what was typed when it started', async () => {
    const store = inEnglish(createAppStore({ text: 'Geheim ✓\n' }));
    const toasts = recordToasts(store);
    const flows = createExportFlows(store, null);

    await flows.handleExportEncrypted();
    expect(store.getState().password).toMatchObject({ open: true, title: 'Encrypt Content' });
    expect(store.getState().password.promptText).toContain('min 8 characters');
    await answerPassword(store, '1234567');
    expect(toasts).toEqual([['The password must be at least 8 characters long. Nothing was exported.', 'error']]);
    expect(downloads).toEqual([]);

    await flows.handleExportEncrypted();
    store.actions.setText('typed while asked');
    await answerPassword(store, 'long enough');
    expect(toasts[1]).toEqual(['File encrypted and download started', 'success']);
    expect(downloads.map((d) => [d.name, d.blob.type])).toEqual([['rizurazede.qvlt', 'application/octet-stream']]);
    const bytes = await bytesOf(downloads[0].blob);
    const { decryptBytesToText } = await loadQvlt();
    expect(decryptBytesToText(bytes, 'long enough')).toBe('Geheim ✓\n');
  });

  it('with a cloud place connected, offers the places first and uploads under a ".qvlt" name', async () => {
    const store = createAppStore({ text: 'secret' });
    const toasts = recordToasts(store);
    const cloud = fakeCloud();
    const flows = createExportFlows(store, cloud);
    await flows.handleExportEncrypted();
    await answerPassword(store, 'long enough');
    const open = store.getState().openDialog;
    expect(open?.kind).toBe('save-location');
    const encrypted = (open?.payload as { encrypted: Uint8Array }).encrypted;
    expect(downloads).toEqual([]);

    await flows.submitCloudName('Plans', { provider: 'dropbox', exportMode: true, encrypted });
    expect(cloud.uploadFile).toHaveBeenCalledWith('dropbox', 'Plans.qvlt', encrypted);
    cloud.uploadFile.mockRejectedValueOnce(new Error('quota exceeded'));
    await flows.submitCloudName('Plans.qvlt', { provider: 'dropbox', exportMode: true, encrypted });
    expect(cloud.uploadFile).toHaveBeenLastCalledWith('dropbox', 'Plans.qvlt', encrypted);
    expect(toasts).toEqual([
      ['Uploading encrypted file to dropbox...', 'info'],
      ['Encrypted file uploaded successfully!', 'success'],
      ['Uploading encrypted file to dropbox...', 'info'],
      ['Upload failed: quota exceeded', 'error'],
    ]);
    // A name for a plain note goes to the notes library as a new note.
    await flows.submitCloudName('Note', { provider: 'dropbox', exportMode: true });
    expect(cloud.createCloudNoteFromEditor).toHaveBeenCalledWith('Note', { provider: 'dropbox', exportMode: true });
  });
});

describe('image exports', () => {
  it('refuse to start while another export runs', async () => {
    const store = inEnglish(createAppStore());
    const toasts = recordToasts(store);
    exportBusy.setState({ task: 'PDF' });
    try {
      await createExportFlows(store, null).handleExportImage('PNG');
    } finally {
      exportBusy.setState({ task: null, notice: false });
    }
    expect(toasts).toEqual([['An export is already running. Please wait until it has finished.', 'warning']]);
  });
});

describe('the notice of an image export', () => {
  afterEach(() => vi.useRealTimers());

  // The work of one export, finished from outside: drawing, then the save dialog.
  function startExport() {
    let drawn = () => {};
    let finish: (error?: Error) => void = () => {};
    const running = runExclusive(
      'PDF',
      (done) =>
        new Promise<void>((resolve, reject) => {
          drawn = done;
          finish = (error) => (error ? reject(error) : resolve());
        }),
      () => {},
    );
    return { running, drawn: () => drawn(), finish: (error?: Error) => finish(error) };
  }
  const notice = () => document.querySelector('.export-progress')?.textContent ?? null;

  it.each([
    ['English', (key: string, fallback?: string) => translate(ENGLISH_TABLE, ENGLISH_TABLE, key, fallback), 'Exporting PDF...'],
    ['German', (key: string, fallback?: string) => translate(german, ENGLISH_TABLE, key, fallback), 'PDF wird exportiert...'],
  ])('in %s: shows once drawing passes the delay, and goes when the image is drawn', async (_l, t, text) => {
    vi.useFakeTimers();
    render(<TestRoot t={t}><ExportMount /></TestRoot>);
    const run = startExport();
    act(() => void vi.advanceTimersByTime(NOTICE_DELAY_MS - 1));
    expect(notice()).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(notice()).toBe(text);
    // Drawn: the save dialog asks, with no notice over it; the export still holds its place.
    act(() => run.drawn());
    expect(notice()).toBeNull();
    expect(exportBusy.getState().task).toBe('PDF');
    await act(async () => run.finish());
    await run.running;
    expect(exportBusy.getState()).toEqual({ task: null, notice: false });
  });

  it('goes when the export fails, and a quick export shows none', async () => {
    vi.useFakeTimers();
    render(<TestRoot><ExportMount /></TestRoot>);
    const failing = startExport();
    act(() => void vi.advanceTimersByTime(NOTICE_DELAY_MS * 3));
    expect(notice()).not.toBeNull();
    const failed = expect(failing.running).rejects.toThrow('no memory');
    await act(async () => failing.finish(new Error('no memory')));
    await failed;
    expect(notice()).toBeNull();

    const quick = startExport();
    act(() => void vi.advanceTimersByTime(NOTICE_DELAY_MS / 2));
    await act(async () => quick.finish());
    await quick.running;
    act(() => void vi.advanceTimersByTime(NOTICE_DELAY_MS * 3));
    expect(notice()).toBeNull();
  });

  it('asks the shell to give back the memory once an export is over, failed or not', async () => {
    const release = vi.fn();
    const page = window as PageGlobals;
    page.rizuReleaseMemory = release;
    try {
      const done = startExport();
      done.drawn();
      expect(release).not.toHaveBeenCalled();
      await done.finish();
      await done.running;
      expect(release).toHaveBeenCalledTimes(1);
      const failing = startExport();
      const failed = expect(failing.running).rejects.toThrow('no memory');
      failing.finish(new Error('no memory'));
      await failed;
      expect(release).toHaveBeenCalledTimes(2);
    } finally {
      delete page.rizuReleaseMemory;
    }
  });
});

describe('Export dialog', () => {
  const all = {
    onSave: vi.fn(),
    onSaveAs: vi.fn(),
    onSaveToMarkdown: vi.fn(),
    onSaveToTXT: vi.fn(),
    onSaveAsPNG: vi.fn(),
    onSaveAsPDF: vi.fn(),
    onSaveEncrypted: vi.fn(),
  };

  it('shows the tiles in order, hides a tile without handler and the cloud section without places', () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <TestRoot>
        <ExportModal {...all} onSaveAsPNG={undefined} onExportToCloud={vi.fn()} connectedProviders={[]} onClose={onClose} />
      </TestRoot>,
    );
    const titles = () => [...document.querySelectorAll('.export-tile-title')].map((e) => e.textContent);
    expect(titles()).toEqual([
      'menu.save',
      'menu.save_as',
      'exports.markdown',
      'exports.txt',
      'exports.pdf',
      'exports.encrypted',
    ]);
    expect(document.querySelector('.export-cloud-section')).toBeNull();

    const onExportToCloud = vi.fn();
    rerender(
      <TestRoot>
        <ExportModal
          {...all}
          onExportToCloud={onExportToCloud}
          connectedProviders={[{ name: 'googledrive', displayName: 'Google Drive', icon: '' }]}
          onClose={onClose}
        />
      </TestRoot>,
    );
    fireEvent.click(screen.getByText('Google Drive'));
    expect(onExportToCloud).toHaveBeenCalledWith('googledrive');
    fireEvent.click(screen.getByText('exports.pdf'));
    expect(all.onSaveAsPDF).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('file-name dialog', () => {
  it('selects the initial name after a moment, submits it trimmed, ignores blanks and closes on Escape', () => {
    vi.useFakeTimers();
    try {
      const onSubmit = vi.fn();
      const onClose = vi.fn();
      render(
        <TestRoot>
          <FileNameModal open onClose={onClose} onSubmit={onSubmit} initialValue="Draft" />
        </TestRoot>,
      );
      const input = screen.getByPlaceholderText('Enter file name...') as HTMLInputElement;
      act(() => void vi.advanceTimersByTime(FOCUS_DELAY_MS));
      expect(input).toHaveFocus();
      expect([input.selectionStart, input.selectionEnd]).toEqual([0, 5]);

      const save = screen.getByRole('button', { name: 'Save' });
      fireEvent.change(input, { target: { value: '   ' } });
      expect(save).toBeDisabled();
      fireEvent.submit(input.form!);
      expect(onSubmit).not.toHaveBeenCalled();

      fireEvent.change(input, { target: { value: '  My note  ' } });
      fireEvent.submit(input.form!);
      expect(onSubmit).toHaveBeenCalledWith('My note');
      expect(input.value).toBe('');
      fireEvent.keyDown(input, { key: 'Escape' });
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps what is typed before the name is selected: the delayed selection takes nothing typed', () => {
    vi.useFakeTimers();
    try {
      render(
        <TestRoot>
          <FileNameModal open onClose={vi.fn()} onSubmit={vi.fn()} initialValue="report" />
        </TestRoot>,
      );
      const input = screen.getByPlaceholderText('Enter file name...') as HTMLInputElement;
      // The field has the focus as it opens: a quick hand (or a busy machine) types before the delay.
      expect(input).toHaveFocus();
      input.setSelectionRange(0, input.value.length);
      fireEvent.change(input, { target: { value: 'g' } });
      input.setSelectionRange(1, 1);
      act(() => void vi.advanceTimersByTime(FOCUS_DELAY_MS));
      expect(input).toHaveFocus();
      expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['g', 1, 1]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('save-location dialog', () => {
  it('writes the encrypted bytes it holds locally; once closed, Save As writes the document as Markdown', async () => {
    const store = createAppStore({ text: '# Doc' });
    const encrypted = new Uint8Array([1, 2, 3]);
    const close = vi.fn();
    const { unmount } = render(
      <TestRoot store={store}>
        <SaveLocationDialog payload={{ encrypted, providers: [] }} close={close} />
      </TestRoot>,
    );
    fireEvent.click(screen.getByText('Local Filesystem'));
    await vi.waitFor(() => expect(downloads).toHaveLength(1));
    expect(await bytesOf(downloads[0].blob)).toEqual(encrypted);
    unmount();

    render(
      <TestRoot store={store}>
        <SaveLocationDialog payload={undefined} close={close} />
      </TestRoot>,
    );
    fireEvent.click(screen.getByText('Local Filesystem'));
    await vi.waitFor(() => expect(markdownDownloads).toHaveBeenCalledTimes(1));
    const [blob, name] = markdownDownloads.mock.calls[0] as [Blob, string];
    expect([name, blob.type, new TextDecoder().decode(await bytesOf(blob))]).toEqual(['vudozoderi.vo', 'text/markdown;charset=utf-8', '# Doc']);
    expect(downloads).toHaveLength(1);
  });
});

describe('a refused write of a copy, on the desktop', () => {
  let bridge: TestBridge;
  let dir: string;
  beforeEach(() => {
    dir = nodeFs.mkdtempSync(nodePath.join(os.tmpdir(), 'rizu-export-'));
    bridge = installDesktopBridge();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    bridge.uninstall();
    nodeFs.rmSync(dir, { recursive: true, force: true });
  });

  it.each([
    ['Markdown', (flows: ReturnType<typeof createExportFlows>) => flows.handleExportMarkdown()],
    ['plain text', (flows: ReturnType<typeof createExportFlows>) => flows.handleExportTxt()],
    ['encrypted', (flows: ReturnType<typeof createExportFlows>) => flows.saveEncryptedBytes(new Uint8Array([1, 2, 3]))],
  ])('%s: writes nothing, downloads nothing, and says why in the interface language', async (_kind, run) => {
    const store = createAppStore({ text: '# Doc' });
    store.actions.setTranslator((key, fallback) => translate(german, ENGLISH_TABLE, key, fallback));
    const toasts = recordToasts(store);
    const target = nodePath.join(dir, 'copy');
    bridge.beforeWrite = (at) => {
      throw `forbidden path: "${at}": in a folder programs are started from (on PATH)`;
    };
    bridge.dialogAnswers.push(target);
    await run(createExportFlows(store, null));
    expect(toasts).toEqual([[expect.stringContaining(`In „${target}“ wurde nichts geschrieben: aus diesem Ordner werden Programme gestartet`), 'error']]);
    expect(nodeFs.existsSync(target)).toBe(false);
    expect([downloads, markdownDownloads.mock.calls]).toEqual([[], []]);
  });
});
