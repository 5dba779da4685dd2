// The open and save flows in Chromium over real file handles from the browser's private file
// system (OPFS). The pickers are answered with those handles; everything else is the real code.
import path from 'node:path';
import { build } from 'esbuild';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import vectors from '../src/vault/fixtures/qvlt-vectors.json';
import { BASE_URL, launchBrowser } from './browser';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let browser: Browser;
let bundle: string;
const HARNESS_URL = `${BASE_URL}files-harness.html`;

beforeAll(async () => {
  const out = await build({
    entryPoints: [path.resolve(__dirname, 'files-harness.tsx')],
    bundle: true,
    write: false,
    format: 'iife',
    jsx: 'automatic',
    loader: { '.css': 'empty' },
    define: { 'process.env.NODE_ENV': '"production"' },
    logLevel: 'silent',
  });
  bundle = out.outputFiles[0].text;
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

// A page on the preview's origin (a secure context, so OPFS works) holding only the harness.
// `context`: another window of the same origin (sharing the private file system).
async function openHarness(options: { fileSystemAccess: boolean; context?: BrowserContext }): Promise<Page> {
  const context = options.context ?? (await browser.newContext({ acceptDownloads: true }));
  context.setDefaultTimeout(HANG_LIMIT_MS);
  const page = await context.newPage();
  await page.route(HARNESS_URL, (route) =>
    route.fulfill({ contentType: 'text/html', body: '<!doctype html><div id="harness"></div>' }),
  );
  await page.goto(HARNESS_URL);
  await page.evaluate(async ([fsa, fresh]) => {
    const root = await navigator.storage.getDirectory();
    if (fresh) for await (const name of (root as unknown as { keys(): AsyncIterable<string> }).keys()) {
      await root.removeEntry(name, { recursive: true });
    }
    const w = window as unknown as Record<string, unknown>;
    if (!fsa) {
      delete w.showOpenFilePicker;
      delete w.showSaveFilePicker;
      delete w.showDirectoryPicker;
      return;
    }
    // Each picker hands out the OPFS file named in window.nextPick.
    w.showOpenFilePicker = async () => [await root.getFileHandle(String(w.nextPick))];
    w.showSaveFilePicker = async () => {
      if (!w.nextPick) throw new DOMException('The user aborted a request.', 'AbortError');
      return root.getFileHandle(String(w.nextPick), { create: true });
    };
  }, [options.fileSystemAccess, !options.context] as const);
  await page.addScriptTag({ content: bundle });
  await page.waitForSelector('#editor');
  return page;
}

const writeOpfs = (page: Page, name: string, text: string) =>
  page.evaluate(
    async ([n, t]) => {
      const parts = n.split('/');
      let dir = await navigator.storage.getDirectory();
      for (const p of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(p, { create: true });
      const h = await dir.getFileHandle(parts[parts.length - 1], { create: true });
      const s = await h.createWritable();
      await s.write(t);
      await s.close();
    },
    [name, text] as const,
  );

const readOpfs = (page: Page, name: string) =>
  page.evaluate(async (n) => {
    let dir = await navigator.storage.getDirectory();
    const parts = n.split('/');
    try {
      for (const p of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(p);
      return await (await (await dir.getFileHandle(parts[parts.length - 1])).getFile()).text();
    } catch {
      return null;
    }
  }, name);

const pick = (page: Page, name: string | null) =>
  page.evaluate((n) => void ((window as unknown as Record<string, unknown>).nextPick = n), name);
const lastToast = (page: Page) => page.locator('#toasts li').last();

/** The open confirmation's title and buttons, once it is there. */
async function question(page: Page) {
  await page.waitForSelector('.modal-dialog');
  return {
    title: await page.textContent('.modal-dialog h3'),
    buttons: await page.locator('.modal-dialog button').allTextContents(),
  };
}
const answer = async (page: Page, label: string) => {
  await page.locator('.modal-dialog button', { hasText: label }).click();
  await page.waitForSelector('.modal-dialog', { state: 'detached' });
};

/** Opens `name` through the picker and waits for its text in the editor. */
async function openFile(page: Page, name: string) {
  await pick(page, name);
  await page.click('#open');
  await expect.poll(() => page.textContent('#path')).toBe(name);
}

describe('file flows over real browser file handles', () => {
  it('open, edit, save, Save As, then save into the new file', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await writeOpfs(page, 'notes.md', '# Notes\n');
    await pick(page, 'notes.md');
    await page.click('#open');
    await expect.poll(() => page.inputValue('#editor')).toBe('# Notes\n');
    expect(await page.textContent('#path')).toBe('notes.md');

    await page.fill('#editor', '# Notes\nedited\n');
    await page.click('#save');
    await expect.poll(() => readOpfs(page, 'notes.md')).toBe('# Notes\nedited\n');
    await expect.poll(() => lastToast(page).textContent()).toBe('File saved successfully!');

    await pick(page, 'copy.md');
    await page.click('#save-as');
    await expect.poll(() => readOpfs(page, 'copy.md')).toBe('# Notes\nedited\n');
    expect(await page.textContent('#path')).toBe('copy.md');
    await page.fill('#editor', 'only in the copy');
    await page.click('#save');
    await expect.poll(() => readOpfs(page, 'copy.md')).toBe('only in the copy');
    expect(await readOpfs(page, 'notes.md')).toBe('# Notes\nedited\n');
    await page.context().close();
  });

  it('a picked file that is not text says so and leaves the open document', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await writeOpfs(page, 'notes.md', '# Notes\n');
    await writeOpfs(page, 'picture.md', '\u0089PNG\r\n\u001a\n\u0000\u0000\u0000\rIHDR');
    await pick(page, 'notes.md');
    await page.click('#open');
    await expect.poll(() => page.inputValue('#editor')).toBe('# Notes\n');
    await pick(page, 'picture.md');
    await page.click('#open');
    await expect.poll(() => lastToast(page).textContent()).toBe('Failed to open file: picture.md (not a text file)');
    expect(await page.inputValue('#editor')).toBe('# Notes\n');
    expect(await page.textContent('#path')).toBe('notes.md');
    await page.context().close();
  });

  it('New File creates an empty file; cancelling leaves an empty document with nowhere to save', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await page.fill('#editor', 'draft');
    await pick(page, 'fresh.md');
    await page.click('#new');
    await answer(page, 'Discard'); // the draft was never saved
    await expect.poll(() => readOpfs(page, 'fresh.md')).toBe('');
    expect(await page.textContent('#path')).toBe('fresh.md');
    await pick(page, null);
    await page.click('#new');
    await expect.poll(() => page.textContent('#path')).toBe('');
    await page.click('#save');
    await expect.poll(() => lastToast(page).textContent()).toBe('No file is currently open. Use "Save As" to save to a new file.');
    await page.context().close();
  });

  it('Save into an open folder writes the file at its relative path', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await writeOpfs(page, 'site/docs/guide.md', 'old');
    await page.evaluate(async () => {
      const site = await (await navigator.storage.getDirectory()).getDirectoryHandle('site');
      (window as unknown as { useFolder(h: unknown, p: string): void }).useFolder(site, 'docs/guide.md');
    });
    await page.fill('#editor', 'new guide');
    await page.click('#save');
    await expect.poll(() => readOpfs(page, 'site/docs/guide.md')).toBe('new guide');
    expect(await readOpfs(page, 'site/guide.md')).toBeNull();
    await page.context().close();
  });

  it('open encrypted: wrong password keeps the text, right one decrypts, Save then asks before writing', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await writeOpfs(page, 'plain.md', 'plain');
    await pick(page, 'plain.md');
    await page.click('#open');
    await expect.poll(() => page.inputValue('#editor')).toBe('plain');

    const v = vectors.good.find((x) => x.name === 'non-ASCII password and text')!;
    const file = { name: 'secret.qvlt', mimeType: 'application/octet-stream', buffer: Buffer.from(v.dataHex, 'hex') };
    const openWith = async (password: string) => {
      const chooser = page.waitForEvent('filechooser');
      await page.click('#open-encrypted');
      await (await chooser).setFiles(file);
      await page.waitForSelector('.password-modal');
      expect(await page.textContent('.password-modal h3')).toBe('Decrypt File');
      await page.fill('.password-modal input', password);
      await page.press('.password-modal input', 'Enter');
      await page.waitForSelector('.password-modal', { state: 'detached' });
    };
    await openWith('not it');
    await expect.poll(() => lastToast(page).textContent()).toBe(
      'Decryption failed: Failed to decrypt secure QVLT file. Check password.',
    );
    expect(await page.inputValue('#editor')).toBe('plain');

    await openWith(v.password);
    await expect.poll(() => page.inputValue('#editor')).toBe(Buffer.from(v.plaintextHex, 'hex').toString('utf8'));
    await expect.poll(() => lastToast(page).textContent()).toBe('File decrypted successfully');
    expect(await page.textContent('#path')).toBe('plain.md');

    await page.click('#save');
    await page.waitForSelector('.modal-dialog');
    await page.click('.modal-dialog .modal-button.cancel');
    expect(await readOpfs(page, 'plain.md')).toBe('plain');
    await page.click('#save');
    await page.click('.modal-dialog .modal-button.primary');
    await expect.poll(() => readOpfs(page, 'plain.md')).toBe(Buffer.from(v.plaintextHex, 'hex').toString('utf8'));
    await page.context().close();
  });

  it('without File System Access: open through the input, Save As downloads "vudozoderi.vo"', async () => {
    const page = await openHarness({ fileSystemAccess: false });
    const chooser = page.waitForEvent('filechooser');
    await page.click('#open');
    await (await chooser).setFiles({ name: 'in.md', mimeType: 'text/markdown', buffer: Buffer.from('# from input') });
    await expect.poll(() => page.inputValue('#editor')).toBe('# from input');
    expect(await page.textContent('#path')).toBe('in.md');
    const dl = page.waitForEvent('download');
    await page.click('#save-as');
    expect((await dl).suggestedFilename()).toBe('vudozoderi.vo');
    await page.context().close();
  });

  it('prints the encrypt and decrypt time of 1 MB in this browser engine', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    const figures = await page.evaluate(() => {
      type Q = { encryptTextToBytes(t: string, p: string): Uint8Array; decryptBytesToText(d: Uint8Array, p: string): string };
      const q = (window as unknown as { qvlt: Q }).qvlt;
      const line = '| a | line | of Markdown ✓ |\n';
      const text = line.repeat(Math.floor(1048576 / new TextEncoder().encode(line).length));
      const best = (fn: () => void) => {
        let b = Infinity;
        for (let i = 0; i < 8; i++) {
          const t = performance.now();
          fn();
          b = Math.min(b, performance.now() - t);
        }
        return b;
      };
      let data = q.encryptTextToBytes(text, 'pw');
      const enc = best(() => void (data = q.encryptTextToBytes(text, 'pw')));
      let back = '';
      const dec = best(() => void (back = q.decryptBytesToText(data, 'pw')));
      const kdf = best(() => void q.encryptTextToBytes('', 'pw'));
      return { enc, dec, kdf, same: back === text, mb: new TextEncoder().encode(text).length / 1048576 };
    });
    console.log(
      `qvlt in Chromium, ${figures.mb.toFixed(2)} MB: encrypt ${figures.enc.toFixed(1)} ms, ` +
        `decrypt ${figures.dec.toFixed(1)} ms (key derivation ${figures.kdf.toFixed(1)} ms)`,
    );
    expect(figures.same).toBe(true);
    await page.context().close();
  });
});

describe('a file changed by another writer since it was opened or saved here', () => {
  it('Save asks and writes nothing until the answer: Cancel, Reload from disk, Overwrite', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await writeOpfs(page, 'notes.md', 'one\n');
    await openFile(page, 'notes.md');
    await page.fill('#editor', 'one\nmine\n');
    await writeOpfs(page, 'notes.md', 'one\ntheirs\n');

    await page.click('#save');
    expect(await question(page)).toEqual({ title: 'File changed on disk', buttons: ['Cancel', 'Reload from disk', 'Overwrite'] });
    expect(await readOpfs(page, 'notes.md')).toBe('one\ntheirs\n');
    await answer(page, 'Cancel');
    expect(await readOpfs(page, 'notes.md')).toBe('one\ntheirs\n');
    expect(await page.inputValue('#editor')).toBe('one\nmine\n');

    await page.click('#save');
    await question(page);
    await answer(page, 'Overwrite');
    await expect.poll(() => readOpfs(page, 'notes.md')).toBe('one\nmine\n');

    await writeOpfs(page, 'notes.md', 'rewritten elsewhere\n');
    await page.fill('#editor', 'dropped');
    await page.click('#save');
    await question(page);
    await answer(page, 'Reload from disk');
    await expect.poll(() => page.inputValue('#editor')).toBe('rewritten elsewhere\n');
    expect(await readOpfs(page, 'notes.md')).toBe('rewritten elsewhere\n');
    // After the reload the file is known again: the next Save writes without a question.
    await page.fill('#editor', 'on top of theirs');
    await page.click('#save');
    await expect.poll(() => readOpfs(page, 'notes.md')).toBe('on top of theirs');
    expect(await page.locator('.modal-dialog').count()).toBe(0);
    await page.context().close();
  });

  it("two windows on one file: the second Save asks instead of removing the first one's", async () => {
    const first = await openHarness({ fileSystemAccess: true });
    const second = await openHarness({ fileSystemAccess: true, context: first.context() });
    await writeOpfs(first, 'shared.md', 'base\n');
    for (const page of [first, second]) await openFile(page, 'shared.md');
    await first.fill('#editor', 'base\nfirst\n');
    await first.click('#save');
    await expect.poll(() => readOpfs(first, 'shared.md')).toBe('base\nfirst\n');
    await second.fill('#editor', 'base\nsecond\n');
    await second.click('#save');
    expect((await question(second)).title).toBe('File changed on disk');
    await answer(second, 'Cancel');
    expect(await readOpfs(second, 'shared.md')).toBe('base\nfirst\n');
    await first.context().close();
  });

  it('a file changed inside an open folder asks too', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await writeOpfs(page, 'site/docs/guide.md', 'old');
    await page.evaluate(async () => {
      const site = await (await navigator.storage.getDirectory()).getDirectoryHandle('site');
      (window as unknown as { useFolder(h: unknown, p: string, t: string): void }).useFolder(site, 'docs/guide.md', 'old');
    });
    await page.fill('#editor', 'mine');
    await writeOpfs(page, 'site/docs/guide.md', 'theirs');
    await page.click('#save');
    expect((await question(page)).title).toBe('File changed on disk');
    expect(await readOpfs(page, 'site/docs/guide.md')).toBe('theirs');
    await answer(page, 'Overwrite');
    await expect.poll(() => readOpfs(page, 'site/docs/guide.md')).toBe('mine');
    await page.context().close();
  });
});

describe('opening another document over unsaved text', () => {
  it('asks Save / Discard / Cancel first: Cancel keeps the text, Discard opens, Save writes and opens', async () => {
    const page = await openHarness({ fileSystemAccess: true });
    await writeOpfs(page, 'a.md', 'saved a');
    await writeOpfs(page, 'b.md', 'from b');
    await openFile(page, 'a.md');
    await page.fill('#editor', 'typed in a');

    await pick(page, 'b.md');
    await page.click('#open');
    expect(await question(page)).toEqual({ title: 'Unsaved changes', buttons: ['Cancel', 'Discard', 'Save'] });
    expect(await page.textContent('.modal-dialog p')).toBe(
      '"a.md" has changes that are not saved. Save them before opening another document?',
    );
    await answer(page, 'Cancel');
    expect(await page.inputValue('#editor')).toBe('typed in a');
    expect(await page.textContent('#path')).toBe('a.md');

    await page.click('#open');
    await question(page);
    await answer(page, 'Discard');
    await expect.poll(() => page.inputValue('#editor')).toBe('from b');
    expect(await readOpfs(page, 'a.md')).toBe('saved a');

    await page.fill('#editor', 'typed in b');
    await pick(page, 'fresh.md');
    await page.click('#new');
    await question(page);
    await answer(page, 'Save');
    await expect.poll(() => page.textContent('#path')).toBe('fresh.md');
    expect(await readOpfs(page, 'b.md')).toBe('typed in b');
    expect(await page.inputValue('#editor')).toBe('');

    // Open Encrypted asks before its file chooser; with nothing unsaved nothing is asked.
    await page.fill('#editor', 'typed in fresh');
    await page.click('#open-encrypted');
    await question(page);
    const chooser = page.waitForEvent('filechooser');
    await answer(page, 'Discard');
    await chooser;
    await pick(page, 'a.md');
    await page.fill('#editor', '');
    await page.click('#open');
    await expect.poll(() => page.inputValue('#editor')).toBe('saved a');
    expect(await page.locator('.modal-dialog').count()).toBe(0);
    await page.context().close();
  });
});
