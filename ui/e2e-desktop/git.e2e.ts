// KevoGit in the real program: the system git through the shell's guarded execute, the loopback
// `git http-backend` with Basic authentication, and a scripted folder dialog. The road of a user:
// clone (its native question answered with a real click) -> master password -> credentials ->
// edit -> Save & Stage -> commit -> push; a push the
// server refuses shows its error and the commit stays. A clone of a remote that stalls shows its
// percent as git reports it and is cancelled without leaving a folder behind.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { commitFiles, runGit, seedBareRepository, startGitServer, type GitStandIn } from '../../tests/standins/git-http.mjs';
import { launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { driverCall, type Session } from './driver';
import { realWindow, withText } from './xinput';
import { clickAt, trustQuestions } from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const USER = 'ann';
const PASS = 'desktop-token';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-git-desktop-'));
const root = path.join(tmp, 'srv');
const home = path.join(tmp, 'home');
const parent = path.join(tmp, 'clones');
let server: GitStandIn;
let app: DesktopApp | undefined;

const git = (cwd: string, ...args: string[]) => runGit(home, cwd, ...args);
const commitElsewhere = (bare: string, file: string) => commitFiles(home, bare, { [file]: `${file}\n` }, `Add ${file}`);

beforeAll(async () => {
  for (const d of [root, home, parent]) fs.mkdirSync(d);
  fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Desk User\n\temail = desk@example.com\n');
  const bare = path.join(root, 'notes.git');
  git(root, 'init', '-q', '--bare', '-b', 'main', bare);
  commitElsewhere(bare, 'README.md');
  server = await startGitServer({ root, user: USER, password: PASS, mode: 'all' });
});
afterAll(async () => {
  await app?.stop();
  await server?.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

// Clicks the first element matching css whose text holds `text`.
const clickText = (s: Session, css: string, text: string) =>
  s.waitFor(`"${text}" in ${css}`, () =>
    s.execute<boolean>(
      `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
       if (el) el.click();
       return !!el;`,
      [css, text],
    ),
  );

async function typeInto(s: Session, css: string, text: string) {
  const id = await s.waitFor(`the field ${css}`, () => s.findElement(css).catch(() => null));
  await driverCall('POST', `${s.server}/session/${s.id}/element/${id}/value`, { text });
}

const toasts = (s: Session) =>
  s.execute<string[]>("return Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent.trim());");
const waitToast = (s: Session, text: string) =>
  s.waitFor(`the toast "${text}"`, async () => (await toasts(s)).some((t) => t.includes(text)));

async function gitTile(s: Session, title: string) {
  await clickText(s, 'button[title="Git Operations"]', 'KevoGit');
  await clickText(s, '.git-modal .git-tile', title);
}

/** A new master password, then the server's user name and token, submitted with `submit`. */
async function createCredentials(s: Session, submit: string) {
  await typeInto(s, '.master-password-modal input[placeholder^="Enter password"]', 'master-password');
  await typeInto(s, '.master-password-modal input[placeholder="Re-enter password"]', 'master-password');
  await clickText(s, '.master-password-modal button.primary', 'Create Password');
  await typeInto(s, '.git-credentials-modal input[placeholder="your-git-username"]', USER);
  await typeInto(s, '.git-credentials-modal input[placeholder="your-access-token"]', PASS);
  await clickText(s, '.git-credentials-modal button.primary', submit);
}

async function typeInEditor(s: Session, text: string) {
  const id = await s.findElement('.cm-content');
  await s.click(id);
  const keys = ['\uE010', ...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  await driverCall('POST', `${s.server}/session/${s.id}/actions`, { actions: [{ type: 'key', id: 'kb', actions: keys }] });
}

describe('KevoGit on the desktop', () => {
  it('clones, saves, stages, commits and pushes with stored credentials; a refused push keeps the commit', async () => {
    const bare = path.join(root, 'notes.git');
    const script = path.join(tmp, 'dialogs.json');
    // The clone's question is the program's own, answered by a click on its window.
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: parent }, { kind: 'ask', native: true }] }));
    app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script, HOME: home } });
    const s = app.session;
    const questions = trustQuestions(() => app!);
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);

    await gitTile(s, 'Clone Repository');
    await typeInto(s, '.clone-modal input', server.url('notes.git'));
    await clickText(s, '.clone-modal button', 'Browse');
    await s.waitFor('the chosen folder', () =>
      s.execute<boolean>('return document.querySelectorAll(".clone-modal input")[1].value === arguments[0];', [parent]),
    );
    await clickText(s, '.clone-modal button.primary', 'Clone');
    await clickText(s, 'button', 'Setup Credentials');
    await createCredentials(s, 'Authenticate');
    const question = await questions.waitShown(1);
    const repo = path.join(parent, 'notes');
    expect(question.text).toContain(`"${server.url('notes.git')}"`);
    expect(question.text).toContain(`"${repo}"`);
    expect(question.buttons.yes.label).toBe('Clone');
    expect(fs.existsSync(repo)).toBe(false);
    await questions.waitReady(1);
    clickAt(question.buttons.yes);
    await waitToast(s, 'Repository cloned successfully!');
    expect(git(repo, 'remote', 'get-url', 'origin')).toBe(`${server.url('notes.git')}\n`);
    expect(fs.readFileSync(path.join(repo, '.git', 'config'), 'utf8')).not.toContain(PASS);

    await s.waitFor('the file list', () =>
      s.execute<boolean>(
        `const li = [...document.querySelectorAll('.file-browser-modal li')].find((e) => e.textContent.includes('README.md'));
         if (li) li.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
         return !!li;`,
      ),
    );
    await waitToast(s, 'Opened: README.md');
    await typeInEditor(s, 'Edited on the desktop\n');
    await gitTile(s, 'Save & Stage');
    await waitToast(s, 'Saved and staged: README.md');
    await gitTile(s, 'Commit');
    await typeInto(s, '.commit-modal input', 'Edit from the desktop');
    await clickText(s, '.commit-modal button.primary', 'Commit');
    await waitToast(s, 'Successfully pushed changes!');
    expect(git(bare, 'log', '-1', '--format=%s|%an')).toBe('Edit from the desktop|Desk User\n');
    expect(git(bare, 'show', 'main:README.md')).toContain('Edited on the desktop');
    git(bare, 'fsck', '--strict');

    commitElsewhere(bare, 'theirs.md');
    await typeInEditor(s, 'Second edit\n');
    await gitTile(s, 'Save & Stage');
    // The first save's toast may still stand: the index itself tells when the second edit is staged.
    await s.waitFor('the second edit staged', async () => git(repo, 'show', ':README.md').includes('Second edit'));
    await gitTile(s, 'Commit');
    await typeInto(s, '.commit-modal input', 'Refused edit');
    await clickText(s, '.commit-modal button.primary', 'Commit');
    await waitToast(s, "Push rejected: Remote has changes you don't have. Please Pull first.");
    expect(git(repo, 'log', '-1', '--format=%s')).toBe('Refused edit\n');
    expect(git(bare, 'log', '-1', '--format=%s')).toBe('Add theirs.md\n');
  });

  it('shows the progress of a clone, cancels it without leaving a folder, and the same clone then runs through', async () => {
    await app?.stop();
    app = undefined;
    // The remote's pack stalls after its first 8 KiB while `stall` exists: a pack-objects hook of
    // the user's own git configuration, run by the local transport under the program's HOME.
    const slowHome = path.join(tmp, 'home-slow'), target = path.join(tmp, 'slow-clones');
    const stall = path.join(tmp, 'stall'), hook = path.join(tmp, 'slow-pack');
    for (const d of [slowHome, target]) fs.mkdirSync(d);
    const files = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`f${i}.md`, crypto.randomBytes(240).toString('base64')]));
    // A local remote lies in the folder the user chooses: git reaches no folder the page may not.
    const bare = seedBareRepository(home, target, 'slow.git', files);
    fs.writeFileSync(
      hook,
      `#!/bin/sh\n"$@" | { dd bs=8192 count=1 iflag=fullblock 2>/dev/null; while [ -e '${stall}' ]; do sleep 0.1; done; cat; }\n`,
      { mode: 0o700 },
    );
    fs.writeFileSync(path.join(slowHome, '.gitconfig'), `[uploadpack]\n\tpackObjectsHook = ${hook}\n`);
    fs.writeFileSync(stall, '');
    const script = path.join(tmp, 'dialogs-slow.json');
    const yes = { kind: 'ask', result: true };
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: target }, yes, { kind: 'open', result: target }, yes] }));
    app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script, HOME: slowHome } });
    const s = app.session;
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);

    const startClone = async () => {
      await gitTile(s, 'Clone Repository');
      await typeInto(s, '.clone-modal input', `file://${bare}`);
      await clickText(s, '.clone-modal button', 'Browse');
      await s.waitFor('the chosen folder', () =>
        s.execute<boolean>('return document.querySelectorAll(".clone-modal input")[1].value === arguments[0];', [target]),
      );
      await clickText(s, '.clone-modal button.primary', 'Clone');
      await clickText(s, 'button', 'Try Without Auth');
    };
    await startClone();
    const progress = () => s.execute<string>("return document.querySelector('.git-clone-progress')?.textContent ?? '';");
    await s.waitFor('a percent of the clone', async () => /Receiving objects \d+%/.test(await progress()));
    await clickText(s, '.git-clone-cancel', 'Cancel');
    await waitToast(s, 'Clone cancelled.');
    expect(await progress()).toBe('');
    expect(fs.existsSync(path.join(target, 'slow'))).toBe(false);

    fs.rmSync(stall);
    await startClone();
    await waitToast(s, 'Repository cloned successfully!');
    expect(fs.readFileSync(path.join(target, 'slow', 'f299.md'), 'utf8')).toBe(files['f299.md']);
  });

  it('a file opened from the command line inside a repository makes that repository the one git works in', async () => {
    await app?.stop();
    app = undefined;
    const repo = path.join(tmp, 'argument-repo');
    fs.mkdirSync(repo);
    git(repo, 'init', '-q', '-b', 'main');
    fs.writeFileSync(path.join(repo, 'notes.md'), '# Notes\n');
    git(repo, 'add', 'notes.md');
    git(repo, 'commit', '-q', '-m', 'First notes');
    const script = path.join(tmp, 'dialogs-argument.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'ask', result: true }] }));
    app = await launchDesktop({ args: [path.join(repo, 'notes.md')], env: { HOME: home, RIZU_TEST_DIALOGS: script } });
    const s = app.session;
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);
    await waitToast(s, 'Opened file from Git repository: notes.md');
    // Made outside the program: git works there once the user trusts it.
    await clickText(s, '.git-status-trust', 'Not trusted');
    await waitToast(s, `Repository trusted: ${repo}`);
    await gitTile(s, 'View History');
    const history = () =>
      s.execute<string>("return document.querySelector('.git-history-modal .git-history-subject')?.textContent ?? '';");
    await s.waitFor('the history or an error', async () => (await history()) !== '' || (await toasts(s)).some((t) => t.includes('Failed')));
    expect((await toasts(s)).filter((t) => t.includes('Failed'))).toEqual([]);
    expect(await history()).toBe('First notes');
  });

  it('a commit on a machine without a git identity asks for the name and e-mail before the first try, with real keys and clicks', async () => {
    await app?.stop();
    app = undefined;
    // git may take no identity from settings, the environment or the machine's name.
    const bareHome = path.join(tmp, 'home-no-identity');
    const repo = path.join(tmp, 'own-repo');
    for (const d of [bareHome, repo]) fs.mkdirSync(d);
    fs.writeFileSync(path.join(bareHome, '.gitconfig'), '[user]\n\tuseConfigOnly = true\n');
    git(repo, 'init', '-q', '-b', 'main');
    fs.writeFileSync(path.join(repo, 'notes.md'), '# Notes\n');
    git(repo, 'add', 'notes.md');
    git(repo, 'commit', '-q', '-m', 'Start');
    fs.writeFileSync(path.join(repo, 'notes.md'), '# Notes\n\nA change to commit.\n');
    git(repo, 'add', 'notes.md');
    const script = path.join(tmp, 'dialogs-own.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: repo }, { kind: 'ask', result: true }] }));
    app = await launchDesktop({ env: { RIZU_TEST_DIALOGS: script, HOME: bareHome } });
    const s = app.session;
    await s.setScriptTimeout(10_000);
    await waitForPage(s);
    // The tiles that change a repository first ask for the credential store to be set up.
    await gitTile(s, 'Commit');
    await createCredentials(s, 'Save Credentials');
    await waitToast(s, 'Credentials saved securely!');
    await gitTile(s, 'Open Repository');
    await waitToast(s, `Git repository opened: ${repo}`);
    await clickText(s, '.file-browser-modal button', 'Close');
    await clickText(s, '.git-status-trust', 'Not trusted');
    await waitToast(s, `Repository trusted: ${repo}`);

    // The user opens the commit dialog and fills it in with real keys and clicks.
    const x = await realWindow(app, s);
    await x.click('the KevoGit button', 'return document.querySelector(\'button[title="Git Operations"]\');');
    await x.click('the Commit tile', withText('.git-modal .git-tile'), ['Commit']);
    const sentence = 'Git does not know who you are — set user.name and user.email in git, or enter the name and e-mail this commit should carry.';
    const legend = () => s.execute<string>("return document.querySelector('.commit-modal .git-identity legend')?.textContent ?? '';");
    await s.waitFor('the identity fieldset', async () => (await legend()) !== '');
    expect(await legend()).toBe(sentence);
    expect(await s.execute<string[]>("return Array.from(document.querySelectorAll('.commit-modal .git-identity label span'), (l) => l.textContent);")).toEqual([
      'Name',
      'E-mail',
    ]);
    expect((await toasts(s)).filter((t) => t.includes('Failed'))).toEqual([]);
    const typeIn = async (what: string, css: string, text: string) => {
      await x.click(what, `return document.querySelector(${JSON.stringify(css)});`);
      await s.waitFor(`the focus in ${what}`, () => s.execute<boolean>(`return document.activeElement === document.querySelector(${JSON.stringify(css)});`));
      x.key(...[...text].map((c) => ({ ' ': 'space', '.': 'period', '@': 'at' })[c] ?? c));
      await s.waitFor(`${what} filled`, () => s.execute<boolean>(`return document.querySelector(${JSON.stringify(css)}).value === arguments[0];`, [text]));
    };
    await typeIn('the message', '.commit-modal input[maxlength="100"]', 'Commit without an identity');
    await typeIn('the name', '.commit-modal .git-identity input[type="text"]', 'Ada Lovelace');
    await typeIn('the e-mail', '.commit-modal .git-identity input[type="email"]', 'ada@example.org');
    await x.click('the Commit button', withText('.commit-modal button.primary'), ['Commit']);
    await waitToast(s, 'Successfully committed changes!');
    expect((await toasts(s)).join('\n')).not.toMatch(/Failed to commit|Author identity unknown|auto-detect|fatal:/);
    expect(git(repo, 'log', '-1', '--format=%s|%an <%ae>|%cn <%ce>')).toBe('Commit without an identity|Ada Lovelace <ada@example.org>|Ada Lovelace <ada@example.org>\n');
  });
});
