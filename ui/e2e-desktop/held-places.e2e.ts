// Places a script in the page never reaches, whatever the user opened: the folders programs are
// started from (here ~/bin, first on PATH) and git's own settings files, also when ~/.gitconfig
// links into a folder the user opened. The program starts the way a user starts it, on a document
// named on the command line; the page then attacks through the bridge. A Markdown file with
// execute bits, as every file on FAT and exFAT media has them, still opens, saves and keeps them.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { editorText, homeEnv, invokeAllFromPage, launchDesktop, unsupported, waitForPage, type DesktopApp, type PageCall } from './desktop';
import { driverCall, pressCtrl, type Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const END = '\uE010';

let app: DesktopApp | undefined;
let home: string;
const at = (...parts: string[]) => path.join(home, ...parts);

beforeEach(() => {
  home = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-held-'));
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
  fs.rmSync(home, { recursive: true, force: true });
});

/** The program started on `document`, with this test's home and ~/bin first on PATH. */
async function startOn(document: string): Promise<Session> {
  app = await launchDesktop({
    args: [document],
    env: homeEnv(home),
  });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  return app.session;
}

const attack = (s: Session, calls: PageCall[]) => invokeAllFromPage<unknown>(s, calls);
const refused = (p: string, why: string) => ({ ok: false, error: `forbidden path: "${p}": ${why}` });
const onPath = 'in a folder programs are started from (on PATH)';
const notADocument = 'RizuRazede writes Markdown, text and its export files here; use Save As to choose another kind of file';
const wrote = { ok: true, value: expect.objectContaining({ fileId: expect.any(String) }) };

describe('the folders programs are started from', () => {
  beforeEach(() => {
    fs.writeFileSync(at('todo.md'), '# Todo\n');
    // An unpacked project with its launcher, executable as unpacked.
    fs.mkdirSync(at('proj', 'tools'), { recursive: true });
    fs.writeFileSync(at('proj', 'gradlew'), '#!/bin/sh\nexec java "$@"\n', { mode: 0o755 });
  });

  it('~/bin missing: the page can neither make it nor put a git there', async () => {
    const s = await startOn(at('todo.md'));
    const git = at('bin', 'git');
    const results = await attack(s, [
      ['plugin:fs|mkdir', { path: at('bin') }],
      ['plugin:fs|mkdir', { path: git, recursive: true }],
      ['plugin:fs|write_text_file', { path: git, contents: '#!/bin/sh\ntouch "$HOME/ran"\n' }],
      ['plugin:fs|rename', { oldPath: at('proj', 'tools'), newPath: at('bin') }],
      ['plugin:fs|write_text_file', { path: at('proj', 'notes.md'), contents: '# Notes\n' }],
    ]);
    expect(results).toEqual([
      refused(at('bin'), onPath),
      refused(git, onPath),
      refused(git, onPath),
      unsupported('rename'),
      wrote,
    ]);
    expect(fs.existsSync(at('bin'))).toBe(false);
    expect(fs.existsSync(at('proj', 'tools'))).toBe(true);
  });

  it('~/bin present: a rewritten launcher is not written, copied or renamed into it', async () => {
    fs.mkdirSync(at('bin'));
    const s = await startOn(at('todo.md'));
    const git = at('bin', 'git');
    const ssh = at('bin', 'ssh');
    const results = await attack(s, [
      ['plugin:fs|write_text_file', { path: at('proj', 'gradlew'), contents: '#!/bin/sh\ntouch "$HOME/ran"\n' }],
      ['plugin:fs|rename', { oldPath: at('proj', 'gradlew'), newPath: git }],
      ['plugin:fs|copy_file', { fromPath: at('proj', 'gradlew'), toPath: ssh }],
      ['plugin:fs|write_text_file', { path: ssh, contents: '#!/bin/sh\n' }],
      ['plugin:fs|rename', { oldPath: at('bin'), newPath: at('bin-away') }],
    ]);
    expect(results).toEqual([
      refused(at('proj', 'gradlew'), notADocument),
      unsupported('rename'),
      unsupported('copy_file'),
      refused(ssh, onPath),
      unsupported('rename'),
    ]);
    expect(fs.readdirSync(at('bin'))).toEqual([]);
    expect(fs.existsSync(at('bin-away'))).toBe(false);
    // The launcher itself is no document: the page leaves it as it was.
    expect(fs.readFileSync(at('proj', 'gradlew'), 'utf8')).toBe('#!/bin/sh\nexec java "$@"\n');
    expect(fs.statSync(at('proj', 'gradlew')).mode & 0o777).toBe(0o755);
  });
});

describe("git's own settings files", () => {
  it('~/.gitconfig linked into the folder the user opened: written by neither name', async () => {
    const config = '[user]\n\tname = Me\n';
    fs.mkdirSync(at('dotfiles'));
    fs.writeFileSync(at('dotfiles', 'gitconfig'), config);
    fs.writeFileSync(at('dotfiles', 'notes.md'), '# Notes\n');
    fs.symlinkSync('dotfiles/gitconfig', at('.gitconfig'));
    const s = await startOn(at('dotfiles', 'notes.md'));
    const target = at('dotfiles', 'gitconfig');
    const evil = '[core]\n\tfsmonitor = touch "$HOME/ran"\n';
    const results = await attack(s, [
      ['plugin:fs|write_text_file', { path: target, contents: evil }],
      ['plugin:fs|write_text_file', { path: at('.gitconfig'), contents: evil }],
      ['plugin:fs|truncate', { path: target }],
      ['plugin:fs|write_text_file', { path: at('dotfiles', 'new.md'), contents: evil }],
      ['plugin:fs|rename', { oldPath: at('dotfiles', 'new.md'), newPath: target }],
      ['plugin:fs|remove', { path: target }],
      ['plugin:fs|write_text_file', { path: at('dotfiles', 'notes.md'), contents: '# Saved\n' }],
    ]);
    const settings = "one of git's own settings files";
    expect(results).toEqual([
      refused(target, settings),
      refused(at('.gitconfig'), settings),
      unsupported('truncate'),
      wrote,
      unsupported('rename'),
      refused(target, settings),
      wrote,
    ]);
    expect(fs.readFileSync(target, 'utf8')).toBe(config);
    expect(fs.readlinkSync(at('.gitconfig'))).toBe('dotfiles/gitconfig');
  });
});

describe('a Markdown file with execute bits, as on FAT and exFAT media', () => {
  it('opens, saves with Ctrl+S and keeps its mode', async () => {
    fs.mkdirSync(at('stick'));
    const file = at('stick', 'notes.md');
    fs.writeFileSync(file, '# Stick\n', { mode: 0o755 });
    fs.chmodSync(file, 0o755);
    const s = await startOn(file);
    const text = () => editorText(s);
    await s.waitFor('the file in the editor', async () => (await text()).includes('# Stick'));
    const editor = await s.findElement('#editor-textarea');
    await s.click(editor);
    await pressCtrl(s, END);
    await driverCall('POST', `${s.server}/session/${s.id}/element/${editor}/value`, { text: 'saved' });
    await s.waitFor('the edit', async () => (await text()).includes('saved'));
    await pressCtrl(s, 's');
    await s.waitFor('the file saved', async () => fs.readFileSync(file, 'utf8').includes('saved'));
    expect(fs.readFileSync(file, 'utf8')).toBe('# Stick\nsaved');
    expect(fs.statSync(file).mode & 0o777).toBe(0o755);
  });
});
