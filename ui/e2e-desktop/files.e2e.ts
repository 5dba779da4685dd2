// The document named on the command line in the real program: it opens in the editor, the window
// title follows, Ctrl+S writes it back, an encrypted file asks for its password first, and a path
// that is not UTF-8 is refused, by its own bytes, without reaching a file named by a lossy reading.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import zlib from 'node:zlib';
import vectors from '../src/vault/fixtures/qvlt-vectors.json';
import { encryptTextToBytes } from '../src/vault/qvlt';
import { launchDesktop, PROGRAM, waitForPage, type DesktopApp } from './desktop';
import { driverCall, pressCtrl, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const ENTER = '\uE007';
const END = '\uE010';

let dir: string;
let app: DesktopApp | undefined;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-files-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

// The text the editor shows: its lines (the document is short enough to be laid out whole).
const editorText = (s: Session) =>
  s.execute<string | null>(
    `const t = document.getElementById('editor-textarea');
     return t ? Array.from(t.querySelectorAll('.cm-line'), (l) => l.textContent).join('\\n') : null;`,
  );

async function typeInto(s: Session, css: string, text: string) {
  const id = await s.findElement(css);
  await driverCall('POST', `${s.server}/session/${s.id}/element/${id}/value`, { text });
}


/** A grey PNG of the given size. */
function png(width: number, height: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(zlib.crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // 8 bits, greyscale
  const rows = Buffer.alloc((width + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Width of each image of the preview once loaded (0 while not, or broken), in order. */
const previewImageWidths = (s: Session) =>
  s.execute<number[]>(
    `return Array.from(document.querySelectorAll('#preview-content img'), (i) => (i.complete ? i.naturalWidth : 0));`,
  );

const toasts = (s: Session) =>
  s.execute<string[]>("return Array.from(document.querySelectorAll('.toast-message')).map((t) => t.textContent.trim());");

async function start(file: string, env?: Record<string, string>): Promise<Session> {
  app = await launchDesktop({ args: [file], env });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  return app.session;
}

describe('command-line document', () => {
  it('opens in the editor with its name in the title, and Ctrl+S writes the edit back', async () => {
    const file = path.join(dir, 'notes.md');
    fs.writeFileSync(file, '# Notes from disk\n');
    const s = await start(file);
    await s.waitFor('the file text in the editor', async () => (await editorText(s)) === '# Notes from disk\n');
    await s.waitFor('the title', async () => (await s.title()) === 'notes.md - RizuRazede');

    // to the end of the document, then typed key by key (modifiers in one element value stay held)
    await pressCtrl(s, END);
    const keys = [...'edited in the window'].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
    await driverCall('POST', `${s.server}/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'kb', actions: keys }] });
    await s.waitFor('the edit', async () => (await editorText(s))?.endsWith('edited in the window'));
    await pressCtrl(s, 's');
    await s.waitFor('the file on disk', async () => fs.readFileSync(file, 'utf8').endsWith('edited in the window'));
    expect(fs.readFileSync(file, 'utf8')).toBe(await editorText(s));
    await s.waitFor('the saved toast', async () => (await toasts(s)).some((t) => t.includes('File saved successfully')));
  });

  it('an encrypted file asks for the password, then shows the decrypted text', async () => {
    const v = vectors.good.find((x) => x.name === 'short text')!;
    const file = path.join(dir, 'secret.qvlt');
    fs.writeFileSync(file, Buffer.from(v.dataHex, 'hex'));
    const s = await start(file);
    await s.waitFor('the password question', () =>
      s.execute<boolean>("return !!document.querySelector('.password-modal input');"),
    );
    await typeInto(s, '.password-modal input', `${v.password}${ENTER}`);
    const plain = Buffer.from(v.plaintextHex, 'hex').toString('utf8');
    await s.waitFor('the decrypted text', async () => (await editorText(s)) === plain);
    // The encrypted file does not become the current file: Save does not write plain text into it.
    expect(await s.title()).toBe('RizuRazede');
    expect(fs.readFileSync(file).toString('hex')).toBe(v.dataHex);
  });
});

/** A shell word that stands for `text` exactly. */
const shellQuoted = (text: string) => `'${text.replace(/'/g, `'\\''`)}'`;

/**
 * A script that runs the program with its own arguments and then `base`/`rel`, where `rel` is
 * bytes (a latin1 string: one character a byte) that need not be UTF-8. The driver passes only
 * Unicode arguments, so printf builds the bytes from octal escapes.
 */
function launcherWithRawPath(base: string, rel: string): string {
  const escaped = [...rel].map((c) => (c.charCodeAt(0) < 0x80 ? c.replace(/[%\\]/g, '$&$&') : `\\${c.charCodeAt(0).toString(8)}`)).join('');
  const script = path.join(fs.mkdtempSync(path.join(dir, 'launcher-')), 'rizurazede');
  fs.writeFileSync(
    script,
    `#!/bin/sh\nexec ${shellQuoted(PROGRAM)} "$@" "$(printf '%s/${escaped}' ${shellQuoted(base)})"\n`,
    { mode: 0o755 },
  );
  return script;
}

/** Every name below `folder` as hex bytes (names need not be UTF-8), sorted. */
function namesBelow(folder: Buffer | string): string[] {
  return fs
    .readdirSync(folder, { encoding: 'buffer', withFileTypes: true })
    .flatMap((entry) => {
      const full = Buffer.concat([Buffer.from(folder), Buffer.from('/'), entry.name]);
      const own = entry.name.toString('hex');
      return [own, ...(entry.isDirectory() ? namesBelow(full).map((n) => `${own}/${n}`) : [])];
    })
    .sort();
}

describe('command-line path that is not UTF-8', () => {
  // Beside the named file stand twins whose names are readings of those bytes that drop them (each
  // stray byte read as U+FFFD, or as "?"): neither is opened nor written, and the window says why,
  // naming the file by its own bytes (escaped) and keeping the notice until it is closed.
  it.each([
    { what: 'file name', rel: 'caf\xe9.md', twins: ['caf\uFFFD.md', 'caf?.md'], reason: "This file's name", shown: 'caf\\xE9.md' },
    {
      what: 'folder name',
      rel: 'dir\xff\xfe/notes.md',
      twins: ['dir\uFFFD\uFFFD/notes.md', 'dir??/notes.md'],
      reason: "This file's folder name",
      shown: 'dir\\xFF\\xFE/notes.md',
    },
  ])('a $what is refused with its bytes escaped; typing and Ctrl+S write no twin', async ({ rel, twins, reason, shown }) => {
    const base = fs.mkdtempSync(path.join(dir, 'raw-'));
    const rawPath = Buffer.concat([Buffer.from(`${base}/`), Buffer.from(rel, 'latin1')]);
    const twinPaths = twins.map((twin) => path.join(base, twin));
    fs.mkdirSync(rawPath.subarray(0, rawPath.lastIndexOf('/')), { recursive: true });
    fs.writeFileSync(rawPath, '# The file named by its bytes\n');
    for (const twin of twinPaths) {
      fs.mkdirSync(path.dirname(twin), { recursive: true });
      fs.writeFileSync(twin, '# A lossy twin\n');
    }
    const before = namesBelow(base);
    // Any Save As dialog is cancelled (the script has no answers).
    const script = path.join(dir, `${path.basename(base)}-dialogs.json`);
    fs.writeFileSync(script, JSON.stringify({ answers: [] }));

    app = await launchDesktop({ program: launcherWithRawPath(base, rel), env: { RIZU_TEST_DIALOGS: script } });
    const s = app.session;
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);
    // Either notice ends the wait, so a program that opened a twin fails here with what it said.
    const notice = (await s.waitFor('a notice about the command-line document', async () =>
      (await toasts(s)).find((t) => t.includes('cannot be opened') || t.includes('Opened file')),
    ))!;
    expect(notice).toBe(`${reason} is not valid UTF-8, so it cannot be opened: ${base}/${shown}`);
    expect(await editorText(s)).not.toContain('lossy twin');
    expect(await s.title()).toBe('RizuRazede');

    await s.click(await s.findElement('#editor-textarea'));
    await s.typeKeys('typed');
    await s.waitFor('the typed word', async () => (await editorText(s))?.includes('typed'));
    await pressCtrl(s, 's');
    const answer = (t: string) => t.includes('No file is currently open') || t.includes('File saved successfully');
    await s.waitFor('the answer to Ctrl+S', async () => (await toasts(s)).some(answer));
    for (const twin of twinPaths) expect(fs.readFileSync(twin, 'utf8')).toBe('# A lossy twin\n');
    expect(fs.readFileSync(rawPath, 'utf8')).toBe('# The file named by its bytes\n');
    expect(namesBelow(base)).toEqual(before);

    // The answer to Ctrl+S came later and has gone by itself; the refusal is still there to be
    // read, until the user closes it.
    await s.waitFor('the answer to Ctrl+S to close by itself', async () => !(await toasts(s)).some(answer));
    expect(await toasts(s)).toContain(notice);
    const close = await s.execute<Record<string, string>>(
      `return Array.from(document.querySelectorAll('.toast')).find((t) => t.textContent.includes('cannot be opened')).querySelector('.toast-close');`,
    );
    await s.click(Object.values(close)[0]);
    await s.waitFor('the refusal to close', async () => !(await toasts(s)).includes(notice));
  });
});

describe('relative images of a decrypted document', () => {
  // Two folders with a "pics/pic.png" each, told apart by their widths: the open plain file's (3
  // pixels) and the encrypted file's (5 pixels).
  function folders() {
    const plainDir = path.join(dir, 'plain');
    const vaultDir = path.join(dir, 'vault');
    for (const [folder, width] of [[plainDir, 3], [vaultDir, 5]] as const) {
      fs.mkdirSync(path.join(folder, 'pics'), { recursive: true });
      fs.writeFileSync(path.join(folder, 'pics', 'pic.png'), png(width, 2));
    }
    const plain = path.join(plainDir, 'plain.md');
    fs.writeFileSync(plain, '![near](pics/pic.png)\n');
    const vault = path.join(vaultDir, 'vault.qvlt');
    fs.writeFileSync(vault, encryptTextToBytes('# Vault\n\n![a](./pics/pic.png) ![b](../vault/pics/pic.png)\n', 'vault-pass'));
    return { plain, vault };
  }

  async function answerPassword(s: Session) {
    await s.waitFor('the password question', () => s.execute<boolean>("return !!document.querySelector('.password-modal input');"));
    await typeInto(s, '.password-modal input', `vault-pass${ENTER}`);
    await s.waitFor('the decrypted text', async () => (await editorText(s))?.startsWith('# Vault') ?? false);
  }

  it('resolve next to the encrypted file: opened from the command line and through File → Open Encrypted', async () => {
    const { plain, vault } = folders();
    let s = await start(vault);
    await answerPassword(s);
    await s.waitFor('the images from the vault folder', async () => (await previewImageWidths(s)).join() === '5,5');
    await app!.stop();

    const script = path.join(dir, 'dialogs.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: vault }] }));
    s = await start(plain, { RIZU_TEST_DIALOGS: script });
    await s.waitFor('the image of the plain file', async () => (await previewImageWidths(s)).join() === '3');
    await s.execute(`document.querySelector('.help-menubar-btn[title="File"]').click();`);
    await s.waitFor('the File dialog', () => s.execute<boolean>(`return !!document.querySelector('.file-tile');`));
    await s.execute(`Array.from(document.querySelectorAll('.file-tile')).find((t) => t.textContent.includes('Open Encrypted')).click();`);
    await answerPassword(s);
    await s.waitFor('the images from the vault folder', async () => (await previewImageWidths(s)).join() === '5,5');
    // The plain file stays the current file.
    expect(await s.title()).toBe('plain.md - RizuRazede');
  });
});
