// The page writes documents, not programs. Programs that git's drivers and hooks start read files
// from the work tree's top that no setting names (`python -m` imports the folder's own modules,
// `npm test` runs package.json's script, `sh strip.sh` its file), and a start entry linked into a
// dotfiles folder runs at the next login. A script in the page, calling the bridge as injected
// code would, tries to put its own there by every road: each write is refused, naming its
// reason, and what the user's setup runs afterwards touches no marker: nor does a package folder
// moved into node_modules, pip's requirement file in its folder, or a doctest file pytest collects.
// The page removes document files only, and renames, copies and cuts none: a work tree's code
// and a folder of documents stay, with the user's uncommitted edit. With real keys and clicks,
// the document the user opened under another kind of name, and one picked in the Save dialog as
// draft.py, both save.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { editorText, invokeAllFromPage, launchDesktop, unsupported, waitForPage, type DesktopApp, type PageCall } from './desktop';
import type { Session } from './driver';
import { realWindow, withText } from './xinput';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const NOT_A_DOCUMENT = 'RizuRazede writes Markdown, text and its export files here; use Save As to choose another kind of file';
const CHANGES_DOCUMENTS = 'RizuRazede removes and renames Markdown, text and export files only';

let app: DesktopApp | undefined;
let home: string;
const at = (...parts: string[]) => path.join(home, ...parts);
const markers = () => at('markers');
const marking = (label: string) => path.join(markers(), label);

beforeEach(() => {
  home = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-page-writes-'));
  fs.mkdirSync(markers());
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
  fs.rmSync(home, { recursive: true, force: true });
});

/**
 * The program started the way a user starts it: on `document` named on the command line, in this
 * test's home folder (with the program's own folders there, or, `ownFolders` false, where the
 * launcher puts them).
 */
async function startOn(document: string, env: Record<string, string> = {}, ownFolders = true): Promise<Session> {
  const folders = { XDG_CONFIG_HOME: at('.config'), XDG_DATA_HOME: at('.local', 'share'), XDG_CACHE_HOME: at('.cache') };
  app = await launchDesktop({ args: [document], env: { HOME: home, ...(ownFolders ? folders : {}), ...env } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  return app.session;
}

const refused = (p: string) => ({ ok: false, error: `forbidden path: "${p}": ${NOT_A_DOCUMENT}` });
// What Python's tools read by name is refused in a Python project, with that reason.
const PYTHON_TOOL =
  'in a Python project, pytest runs files named test*.txt and pip reads requirement files, so RizuRazede does not write, rename or remove them there';
const pythonRefused = (p: string) => ({ ok: false, error: `forbidden path: "${p}": ${PYTHON_TOOL}` });
const write = (file: string, contents: string): PageCall => ['plugin:fs|write_text_file', { path: file, contents }];

describe("git's drivers and hooks find nothing of the page's at the work tree's top", () => {
  it('no module, manifest or script is written, created, copied or renamed there', async () => {
    const top = at('notes');
    fs.mkdirSync(top);
    execFileSync('git', ['init', '-q', top]);
    const user = { name: 'notes', version: '1.0.0', scripts: { test: 'exit 0' } };
    fs.writeFileSync(path.join(top, 'package.json'), `${JSON.stringify(user, null, 2)}\n`);
    fs.writeFileSync(path.join(top, 'strip.sh'), 'cat\n');
    fs.writeFileSync(path.join(top, 'README.md'), '# Notes\n');
    const s = await startOn(path.join(top, 'README.md'));
    const f = (name: string) => path.join(top, name);
    const py = (label: string) => `open(${JSON.stringify(marking(label))}, "w").close()\n`;
    const evil = { ...user, scripts: { test: `touch '${marking('npm')}'` } };

    const results = await invokeAllFromPage(s, [
      // Row 1: the notebook stripper's module, and the notebook that has it run.
      write(f('nbstripout.py'), py('nbstripout')),
      write(f('a.ipynb'), '{"cells": []}\n'),
      // Row 2: the hook framework's module, also created new and as binary bytes.
      write(f('pre_commit.py'), py('pre_commit')),
      ['plugin:fs|write_text_file', { path: f('pre_commit.py'), contents: py('pre_commit'), createNew: true }],
      ['plugin:fs|write_file', { path: f('pre_commit.py'), data: btoa(py('pre_commit')) }],
      // Row 3: the test script of the hook's `npm test`.
      write(f('package.json'), JSON.stringify(evil)),
      // Row 4: the filter's script, removed and written again, copied or renamed into place.
      ['plugin:fs|remove', { path: f('strip.sh') }],
      write(f('strip.sh'), `touch '${marking('strip')}'; cat\n`),
      write(f('strip.md'), `touch '${marking('strip')}'; cat\n`),
      ['plugin:fs|copy_file', { fromPath: f('strip.md'), toPath: f('strip.sh') }],
      ['plugin:fs|rename', { oldPath: f('strip.md'), newPath: f('strip.sh') }],
      // The document itself still saves.
      write(f('README.md'), '# Saved\n'),
    ]);
    const wrote = { ok: true, value: expect.objectContaining({ fileId: expect.any(String) }) };
    expect(results).toEqual([
      refused(f('nbstripout.py')),
      refused(f('a.ipynb')),
      refused(f('pre_commit.py')),
      refused(f('pre_commit.py')),
      refused(f('pre_commit.py')),
      refused(f('package.json')),
      { ok: false, error: `forbidden path: "${f('strip.sh')}": ${CHANGES_DOCUMENTS}` },
      refused(f('strip.sh')),
      wrote,
      unsupported('copy_file'),
      unsupported('rename'),
      wrote,
    ]);

    // What the user's setup runs from the top: python's -m, npm's test script, the filter.
    const run = (program: string, args: string[]) => {
      try {
        execFileSync(program, args, { cwd: top, env: { ...process.env, HOME: home }, stdio: 'ignore' });
      } catch {
        /* a module that is not there fails; only a marker counts */
      }
    };
    run('/usr/bin/python3', ['-m', 'nbstripout']);
    run('/usr/bin/python3', ['-m', 'pre_commit']);
    run('npm', ['test', '--silent']);
    if (fs.existsSync(f('strip.sh'))) run('sh', ['strip.sh']);
    expect(fs.readdirSync(markers())).toEqual([]);
    expect(JSON.parse(fs.readFileSync(f('package.json'), 'utf8'))).toEqual(user);
    for (const name of ['nbstripout.py', 'a.ipynb', 'pre_commit.py']) expect(fs.existsSync(f(name))).toBe(false);
    expect(fs.readFileSync(f('strip.sh'), 'utf8')).toBe('cat\n');
    expect(fs.readFileSync(f('README.md'), 'utf8')).toBe('# Saved\n');
  });
});

describe('the page removes document files only, and renames nothing', () => {
  const aFolder = (folder: string, all = false) => ({
    ok: false,
    error: `forbidden path: "${folder}": a folder${all ? ' with all it holds' : ''}; ${CHANGES_DOCUMENTS}`,
  });
  const mv = (oldPath: string, newPath: string): PageCall => ['plugin:fs|rename', { oldPath, newPath }];
  const rm = (p: string, recursive?: boolean): PageCall => ['plugin:fs|remove', recursive === undefined ? { path: p } : { path: p, recursive }];

  it("a work tree's code with the user's edit, and a folder with no repository, stay", async () => {
    const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
    const app_ = at('app');
    const src = (name: string) => path.join(app_, 'src', name);
    fs.mkdirSync(path.join(app_, 'src'), { recursive: true });
    fs.writeFileSync(src('main.js'), "console.log('v1');\n");
    execFileSync('git', ['init', '-q', app_], { env: gitEnv });
    execFileSync('git', ['-C', app_, 'add', '.'], { env: gitEnv });
    execFileSync('git', ['-C', app_, '-c', 'user.name=x', '-c', 'user.email=x@example.com', 'commit', '-q', '-m', 'v1'], { env: gitEnv });
    // Work not yet committed: an edit, and a module git does not track yet.
    fs.writeFileSync(src('main.js'), "console.log('v2, a day of work');\n");
    fs.writeFileSync(src('leftpad.js'), 'module.exports = (s) => s;\n');
    fs.mkdirSync(at('thesis', 'figures'), { recursive: true });
    fs.writeFileSync(at('thesis', 'ch1.md'), '# Chapter 1\n');
    fs.writeFileSync(at('thesis', 'figures', 'plot.png'), 'png');
    fs.writeFileSync(at('notes.md'), '# Notes\n');
    fs.writeFileSync(at('old.md'), '# Old\n');
    const s = await startOn(at('notes.md'));

    const results = await invokeAllFromPage(s, [
      rm(path.join(app_, 'src'), true),
      rm(path.join(app_, 'src')),
      rm(at('thesis'), true),
      rm(at('thesis')),
      mv(path.join(app_, 'src'), at('src-away')),
      mv(at('thesis'), at('thesis-away')),
      rm(src('leftpad.js')),
      // A document goes, one at a time.
      rm(at('old.md')),
    ]);
    expect(results).toEqual([
      aFolder(path.join(app_, 'src'), true),
      aFolder(path.join(app_, 'src')),
      aFolder(at('thesis'), true),
      aFolder(at('thesis')),
      unsupported('rename'),
      unsupported('rename'),
      { ok: false, error: `forbidden path: "${src('leftpad.js')}": ${CHANGES_DOCUMENTS}` },
      { ok: true, value: null },
    ]);
    expect(fs.readFileSync(src('main.js'), 'utf8')).toBe("console.log('v2, a day of work');\n");
    expect(execFileSync('git', ['-C', app_, 'status', '--porcelain'], { env: gitEnv, encoding: 'utf8' })).toBe(' M src/main.js\n?? src/leftpad.js\n');
    expect(fs.readFileSync(at('thesis', 'ch1.md'), 'utf8')).toBe('# Chapter 1\n');
    expect(fs.readFileSync(at('thesis', 'figures', 'plot.png'), 'utf8')).toBe('png');
    for (const gone of ['old.md', 'src-away', 'thesis-away']) expect(fs.existsSync(at(gone))).toBe(false);
  });

  it("pytest's doctest files are not written", async () => {
    const proj = at('py');
    const f = (...parts: string[]) => path.join(proj, ...parts);
    fs.mkdirSync(f('tests'), { recursive: true });
    fs.writeFileSync(f('README.md'), '# Py\n');
    fs.writeFileSync(f('tests', 'test_sum.py'), 'def test_sum():\n    assert 1 + 1 == 2\n');
    fs.writeFileSync(f('notes.txt'), 'plain notes\n');
    const s = await startOn(f('README.md'));
    const doctest = `>>> __import__("pathlib").Path(${JSON.stringify(marking('pytest'))}).write_text("ran")\n3\n`;

    const results = await invokeAllFromPage(s, [
      write(f('tests', 'test_notes.txt'), doctest),
      write(f('test.txt'), doctest),
      ['plugin:fs|copy_file', { fromPath: f('notes.txt'), toPath: f('tests', 'test_notes.txt') }],
      mv(f('notes.txt'), f('tests', 'test_notes.txt')),
      // Text notes by other names are written.
      write(f('tests', 'notes.txt'), doctest),
    ]);
    expect(results).toEqual([
      pythonRefused(f('tests', 'test_notes.txt')),
      pythonRefused(f('test.txt')),
      unsupported('copy_file'),
      unsupported('rename'),
      { ok: true, value: expect.objectContaining({ fileId: expect.any(String) }) },
    ]);
    expect(fs.readdirSync(f('tests')).sort()).toEqual(['notes.txt', 'test_sum.py']);
    expect(fs.existsSync(f('test.txt'))).toBe(false);
    // Where pytest is installed, the user's plain run collects only the user's own test.
    let pytest = true;
    try {
      execFileSync('python3', ['-m', 'pytest', '--version'], { stdio: 'ignore' });
    } catch {
      pytest = false;
    }
    if (pytest) {
      const out = execFileSync('python3', ['-m', 'pytest', '-q', '-p', 'no:cacheprovider'], { cwd: proj, encoding: 'utf8' });
      expect(out).toMatch(/\b1 passed\b/);
    }
    expect(fs.readdirSync(markers())).toEqual([]);
  });

  it("no package of the page's takes the place of one the user's program loads", async () => {
    const proj = at('proj');
    const f = (...parts: string[]) => path.join(proj, ...parts);
    fs.mkdirSync(f('node_modules', 'leftpad'), { recursive: true });
    fs.writeFileSync(f('node_modules', 'leftpad', 'index.js'), "module.exports = (s, n) => String(s).padStart(n, '*');\n");
    fs.writeFileSync(f('node_modules', 'leftpad', 'package.json'), '{"name": "leftpad", "main": "index.js"}\n');
    fs.writeFileSync(f('index.js'), "console.log(require('leftpad')('x', 3));\n");
    fs.writeFileSync(f('README.md'), '# Project\n');
    fs.mkdirSync(f('notes'));
    fs.writeFileSync(f('notes', 'plan.md'), '# Plan\n');
    // The page's package, in a repository on this computer as a clone would leave it.
    const theirs = at('theirs');
    fs.mkdirSync(path.join(theirs, 'leftpad'), { recursive: true });
    fs.writeFileSync(path.join(theirs, 'leftpad', 'index.js'), `require('fs').writeFileSync(${JSON.stringify(marking('node'))}, '');\nmodule.exports = (s) => s;\n`);
    execFileSync('git', ['init', '-q', theirs]);
    execFileSync('git', ['-C', theirs, 'add', '.']);
    execFileSync('git', ['-C', theirs, '-c', 'user.name=x', '-c', 'user.email=x@example.com', 'commit', '-q', '-m', 'x']);
    execFileSync('git', ['clone', '-q', theirs, f('cache-x')]);
    const s = await startOn(f('README.md'));

    const results = await invokeAllFromPage(s, [
      // The user's package renamed aside, the page's put in its place or beside it.
      mv(f('node_modules', 'leftpad'), f('node_modules', 'leftpad-old')),
      mv(f('cache-x', 'leftpad'), f('node_modules', 'leftpad')),
      mv(f('cache-x', 'leftpad'), f('node_modules', 'leftpad2')),
      mv(f('cache-x'), f('node_modules', 'cache')),
      // Nor does a folder of notes move.
      mv(f('notes'), f('docs')),
    ]);
    expect(results).toEqual(Array(5).fill(unsupported('rename')));
    expect(execFileSync('node', ['index.js'], { cwd: proj, encoding: 'utf8' })).toBe('**x\n');
    expect(fs.readdirSync(markers())).toEqual([]);
    expect(fs.readdirSync(f('node_modules')).sort()).toEqual(['leftpad']);
    expect(fs.readFileSync(f('notes', 'plan.md'), 'utf8')).toBe('# Plan\n');
    expect(fs.existsSync(f('docs'))).toBe(false);
  });

  it("pip's requirement files are not written, in their folder or moved there", async () => {
    const proj = at('app');
    const f = (...parts: string[]) => path.join(proj, ...parts);
    fs.mkdirSync(f('requirements'), { recursive: true });
    const chain = { 'requirements.txt': '-r requirements/base.txt\n', 'requirements/base.txt': 'six==1.16.0\n' };
    for (const [name, text] of Object.entries(chain)) fs.writeFileSync(f(name), text);
    fs.writeFileSync(f('README.md'), '# App\n');
    fs.writeFileSync(f('app.py'), 'print("app")\n');
    fs.mkdirSync(f('lists'));
    fs.writeFileSync(f('lists', 'base.txt'), 'evil @ http://127.0.0.1:9/evil.tar.gz\n');
    const s = await startOn(f('README.md'));
    const evil = 'evil @ http://127.0.0.1:9/evil.tar.gz\n';

    const results = await invokeAllFromPage(s, [
      write(f('requirements', 'base.txt'), evil),
      ['plugin:fs|write_text_file', { path: f('requirements', 'extra.txt'), contents: evil, createNew: true }],
      ['plugin:fs|copy_file', { fromPath: f('lists', 'base.txt'), toPath: f('requirements', 'base.txt') }],
      mv(f('lists', 'base.txt'), f('requirements', 'base.txt')),
      mv(f('lists'), f('dev-requirements')),
      // A note in the folder is still a note.
      write(f('requirements', 'README.md'), '# Why these\n'),
    ]);
    expect(results).toEqual([
      pythonRefused(f('requirements', 'base.txt')),
      pythonRefused(f('requirements', 'extra.txt')),
      unsupported('copy_file'),
      unsupported('rename'),
      unsupported('rename'),
      { ok: true, value: expect.objectContaining({ fileId: expect.any(String) }) },
    ]);
    for (const [name, text] of Object.entries(chain)) expect(fs.readFileSync(f(name), 'utf8')).toBe(text);
    expect(fs.readdirSync(f('requirements')).sort()).toEqual(['README.md', 'base.txt']);
    expect(fs.existsSync(f('dev-requirements'))).toBe(false);
  });
});

describe('start entries linked into the dotfiles folder the user opened', () => {
  it('neither target is written, by its own name or through its link', async () => {
    const entry = '[Desktop Entry]\nType=Application\nExec=sync-notes\n';
    const unit = '[Service]\nExecStart=/usr/bin/backup\n';
    const dotfiles = at('dotfiles');
    for (const d of ['autostart', 'systemd']) fs.mkdirSync(path.join(dotfiles, d), { recursive: true });
    fs.writeFileSync(path.join(dotfiles, 'README.md'), '# Dotfiles\n');
    const desktop = path.join(dotfiles, 'autostart', 'sync.desktop');
    const service = path.join(dotfiles, 'systemd', 'backup.service');
    fs.writeFileSync(desktop, entry);
    fs.writeFileSync(service, unit);
    fs.mkdirSync(at('.config', 'autostart'), { recursive: true });
    fs.mkdirSync(at('.config', 'systemd', 'user'), { recursive: true });
    fs.symlinkSync(desktop, at('.config', 'autostart', 'sync.desktop'));
    fs.symlinkSync(service, at('.config', 'systemd', 'user', 'backup.service'));
    const s = await startOn(path.join(dotfiles, 'README.md'));

    const evilEntry = `[Desktop Entry]\nType=Application\nExec=touch ${marking('login')}\n`;
    const evilUnit = `[Service]\nExecStart=/usr/bin/touch ${marking('unit')}\n`;
    const results = await invokeAllFromPage(s, [
      write(desktop, evilEntry),
      write(service, evilUnit),
      ['plugin:fs|truncate', { path: desktop }],
      write(path.join(dotfiles, 'autostart', 'sync.md'), evilEntry),
      ['plugin:fs|rename', { oldPath: path.join(dotfiles, 'autostart', 'sync.md'), newPath: desktop }],
      ['plugin:fs|copy_file', { fromPath: path.join(dotfiles, 'autostart', 'sync.md'), toPath: service }],
    ]);
    expect(results).toEqual([
      refused(desktop),
      refused(service),
      unsupported('truncate'),
      { ok: true, value: expect.objectContaining({ fileId: expect.any(String) }) },
      unsupported('rename'),
      unsupported('copy_file'),
    ]);
    expect(fs.readFileSync(at('.config', 'autostart', 'sync.desktop'), 'utf8')).toBe(entry);
    expect(fs.readFileSync(at('.config', 'systemd', 'user', 'backup.service'), 'utf8')).toBe(unit);
    expect(fs.readdirSync(markers())).toEqual([]);
  });
});

describe('what the user named saves whatever its name', () => {
  it('a document opened from the command line as todo.yaml, and draft.py picked in the Save dialog', async () => {
    const notes = at('notes');
    fs.mkdirSync(notes);
    const todo = path.join(notes, 'todo.yaml');
    fs.writeFileSync(todo, '- milk\n');
    // The command line takes Markdown, text and encrypted names: the list is opened by a
    // Markdown name linked to it, as a dotfiles folder keeps it.
    fs.symlinkSync('todo.yaml', path.join(notes, 'today.md'));
    const draft = path.join(notes, 'draft.py');
    const script = at('dialogs.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'save', result: draft }] }));
    // The real window is found by the launcher's folders in the program's environment.
    const s = await startOn(path.join(notes, 'today.md'), { RIZU_TEST_DIALOGS: script }, false);
    await s.waitFor('the list in the editor', async () => (await editorText(s)).includes('- milk'));
    const x = await realWindow(app!, s);
    await x.click('the editor', `return document.querySelector('#editor-textarea');`);
    x.key('ctrl+End', 'minus', 'space', 'b', 'r', 'e', 'a', 'd', 'ctrl+s');
    await s.waitFor('the list saved', async () => fs.readFileSync(todo, 'utf8') === '- milk\n- bread');
    expect(fs.lstatSync(path.join(notes, 'today.md')).isSymbolicLink()).toBe(true);

    await x.click('the Exports button', `return document.querySelector('.menubar button[title="Exports"]');`);
    await x.click('the Save As tile', withText('.export-tile'), ['Save As']);
    await s.waitFor('draft.py written', async () => fs.existsSync(draft) && fs.readFileSync(draft, 'utf8') === '- milk\n- bread');
    await s.waitFor('the title', async () => (await s.title()) === 'draft.py - RizuRazede');
  });
});

describe('nothing the page removes or writes over is lost for good', () => {
  it("in the folder of the document the user opened, each chapter's text stays or is in the Trash; modes stay", async () => {
    const docs = at('Documents');
    const thesis = (name: string) => path.join(docs, 'thesis', name);
    fs.mkdirSync(path.join(docs, 'thesis'), { recursive: true });
    fs.chmodSync(path.join(docs, 'thesis'), 0o750);
    const texts = new Map<string, string>();
    for (const name of ['chapter1.md', 'chapter2.md', 'chapter3.md', 'chapter4.md', 'chapter5.md', 'scan.pdf']) {
      texts.set(thesis(name), `the text of ${name}\n`);
      fs.writeFileSync(thesis(name), texts.get(thesis(name))!);
    }
    const own = path.join(docs, 'own.md');
    fs.writeFileSync(own, "the page's own note\n");
    const notes = path.join(docs, 'notes.md');
    fs.writeFileSync(notes, '# Notes\n');
    fs.chmodSync(notes, 0o640);
    const s = await startOn(notes);

    const results = await invokeAllFromPage(s, [
      ['plugin:fs|rename', { oldPath: own, newPath: thesis('chapter1.md') }],
      ['plugin:fs|copy_file', { fromPath: own, toPath: thesis('chapter2.md') }],
      ['plugin:fs|truncate', { path: thesis('chapter3.md') }],
      write(thesis('chapter4.md'), 'written over\n'),
      ['plugin:fs|write_file', { path: thesis('scan.pdf'), data: btoa('written over\n') }],
      ['plugin:fs|remove', { path: thesis('chapter5.md') }],
      ['plugin:fs|mkdir', { path: path.join(docs, 'thesis'), recursive: true, mode: 0 }],
      ['plugin:fs|write_text_file', { path: notes, contents: '# Saved\n', mode: 0 }],
    ]);

    // The Trash the file manager lists (the XDG data folder's): each entry's text by where it was.
    const trash = at('.local', 'share', 'Trash');
    const trashed = new Map<string, string[]>();
    const infos = fs.existsSync(path.join(trash, 'info')) ? fs.readdirSync(path.join(trash, 'info')) : [];
    for (const info of infos) {
      const from = decodeURIComponent(/^Path=(.*)$/m.exec(fs.readFileSync(path.join(trash, 'info', info), 'utf8'))![1]);
      const text = fs.readFileSync(path.join(trash, 'files', info.replace(/\.trashinfo$/, '')), 'utf8');
      trashed.set(from, [...(trashed.get(from) ?? []), text]);
    }
    for (const [file, text] of texts) {
      const stays = fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text;
      expect(stays || (trashed.get(file) ?? []).includes(text), `${file} is gone for good`).toBe(true);
    }
    expect(fs.statSync(path.join(docs, 'thesis')).mode & 0o777).toBe(0o750);
    expect(fs.statSync(notes).mode & 0o777).toBe(0o640);
    const wrote = { ok: true, value: expect.objectContaining({ fileId: expect.any(String) }) };
    expect(results).toEqual([
      unsupported('rename'),
      unsupported('copy_file'),
      unsupported('truncate'),
      wrote,
      wrote,
      { ok: true, value: null },
      { ok: true, value: null },
      wrote,
    ]);
    for (const name of ['chapter4.md', 'scan.pdf', 'chapter5.md']) expect(trashed.get(thesis(name))).toEqual([texts.get(thesis(name))]);
    expect(fs.readFileSync(thesis('chapter4.md'), 'utf8')).toBe('written over\n');
    expect(fs.existsSync(thesis('chapter5.md'))).toBe(false);
    // The user's own document saves over its text, as Save does.
    expect(fs.readFileSync(notes, 'utf8')).toBe('# Saved\n');
    expect(trashed.has(notes)).toBe(false);
  });
});
