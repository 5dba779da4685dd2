// The document named on the command line in the real program: it opens in the editor, the window
// title follows, Ctrl+S writes it back, and an encrypted file asks for its password first.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import vectors from '../src/files/fixtures/qvlt-vectors.json';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { driverCall, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const CTRL = '\uE009';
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

async function pressCtrl(s: Session, key: string) {
  const keys = [
    { type: 'keyDown', value: CTRL },
    { type: 'keyDown', value: key },
    { type: 'keyUp', value: key },
    { type: 'keyUp', value: CTRL },
  ];
  await driverCall('POST', `${s.server}/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'kb', actions: keys }] });
}

const toasts = (s: Session) =>
  s.execute<string[]>("return Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent.trim());");

async function start(file: string): Promise<Session> {
  app = await launchDesktop({ args: [file] });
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
