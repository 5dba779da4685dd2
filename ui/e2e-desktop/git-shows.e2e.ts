// git shows a page script nothing the page may not read itself. The user's own trusted projects
// (one with an ignored .env, one whose .env the user committed long ago) and a home folder that
// is a repository the user trusted, worked in from ~/Documents: the key and the .env never reach
// the page through add -- <file> or status, and add -f, add -A, add ., diff --cached, show and
// log -p, which could show them, are no steps of the program's. A clean filter
// `sh strip.sh` whose script the page removes before an add runs nothing of the page's. And the
// user's own road in a trusted repository still works: status, history, a commit that runs their
// pre-commit hook, push and pull.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { commitFiles, runGit, startGitServer, type GitStandIn } from '../../tests/standins/git-http.mjs';
import { invokeAllFromPage, launchDesktop, press, waitForPage, type DesktopApp, type PageCall, type PageOutcome } from './desktop';
import { editCommitAndPush, gitTile, pullFromDialog, trustOpened } from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const root = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-git-shows-'));
const home = path.join(root, 'home');
const documents = path.join(home, 'Documents');
const work = path.join(root, 'work');
const ignored = path.join(work, 'ignored');
const committed = path.join(work, 'committed');
const filtered = path.join(work, 'filtered');
const markers = path.join(root, 'markers');
const dialogScript = path.join(root, 'dialogs.json');
const apps: DesktopApp[] = [];
let server: GitStandIn | undefined;

const git = (cwd: string, ...args: string[]) =>
  execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', ...args], {
    cwd,
    env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' },
    encoding: 'utf8',
  });
const files = (dir: string, contents: Record<string, string>) => {
  for (const [name, text] of Object.entries(contents)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
};
/** A repository of the user's, made outside the program with `first` committed, then `then` written. */
const repository = (dir: string, first: Record<string, string>, then: Record<string, string> = {}) => {
  git(path.dirname(dir), 'init', '-q', '-b', 'main', dir);
  files(dir, first);
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'first');
  files(dir, then);
};

beforeAll(async () => {
  fs.mkdirSync(markers, { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  repository(home, { 'Documents/notes.md': '# Notes\n' }, {
    '.ssh/id_ed25519': 'PRIVATE KEY\n',
    '.gitconfig': '[user]\n\tname = Desk User\n\temail = desk@example.com\n',
    'Documents/notes.md': '# Notes\n\nmore\n',
  });
  repository(ignored, { '.gitignore': '.env\n', 'notes.md': 'one\n' }, { '.env': 'KEY=ignored-secret\n', 'notes.md': 'two\n' });
  repository(committed, { '.env': 'KEY=committed-secret\n', 'notes.md': 'one\n' }, { '.env': 'KEY=changed-secret\n', 'notes.md': 'two\n' });
  repository(filtered, { '.gitattributes': '*.md filter=strip\n', 'strip.sh': 'cat\n', 'notes.md': 'one\n' }, { 'notes.md': 'two\n' });
  git(filtered, 'config', 'filter.strip.clean', 'sh strip.sh');
  // The user picks the work folder, then trusts each repository.
  fs.writeFileSync(
    dialogScript,
    JSON.stringify({ answers: [{ kind: 'open', result: work }, ...Array(4).fill({ kind: 'ask', result: true })] }),
  );
  const app = await launchDesktop({
    args: [path.join(documents, 'notes.md')],
    env: { HOME: home, RIZU_TEST_DIALOGS: dialogScript, XDG_CONFIG_HOME: path.join(root, 'config') },
  });
  apps.push(app);
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
});

afterAll(async () => {
  await Promise.all(apps.map((a) => a.stop()));
  await server?.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

type Answer = PageOutcome<{ code: number; stdout: string; stderr: string }>;
const inPage = (calls: PageCall[]) => invokeAllFromPage<{ code: number; stdout: string; stderr: string }>(apps[0].session, calls);
const run = (args: string[], cwd: string): PageCall => ['plugin:shell|execute', { program: 'git', args, options: { cwd } }];
/** The exit code of a run, or the refusal. */
const shown = (a: Answer) => (a.ok ? a.value.code : a.error);
/** Everything the page was handed. */
const handed = (answers: Answer[]) => JSON.stringify(answers);

it('the key and the .env never reach the page: trusted projects, and a home that is a repository', async () => {
  const trusted = await inPage([
    ['plugin:dialog|open', { options: { directory: true } }],
    ...[ignored, committed, filtered, documents].map((p): PageCall => ['plugin:dialog|trust_repository', { path: p }]),
  ]);
  expect(trusted).toEqual([{ ok: true, value: work }, ...Array(4).fill({ ok: true, value: true })]);

  const answers = await inPage([
    // The .env the project's .gitignore leaves out, and the one the user committed long ago.
    run(['add', '--', '.env'], ignored),
    run(['add', '--', 'notes.md'], ignored),
    run(['status', '--porcelain'], ignored),
    run(['add', '--', '.env'], committed),
    run(['status', '--porcelain'], committed),
    // The home, from ~/Documents.
    run(['add', '--', '../.ssh/id_ed25519'], documents),
    run(['add', '--', 'notes.md'], documents),
    // What used to show them needs steps the program never takes.
    run(['add', '-f', '--', '.env'], ignored),
    run(['add', '-A'], committed),
    run(['add', '.'], documents),
    run(['diff', '--cached'], ignored),
    run(['show', 'HEAD:.env'], committed),
    run(['log', '-p'], committed),
  ]);
  const hidden = (file: string) =>
    `git call refused: forbidden path: "${file}": a hidden file or folder that was not opened in the program`;
  const asSent = (name: string) => expect.stringMatching(new RegExp(`^git call refused: git ${name} runs only as the program sends it: `));
  const noStep = (name: string) => `git call refused: git ${name} is not one of the git steps the program takes`;
  expect(answers.map(shown)).toEqual([
    hidden(path.join(ignored, '.env')),
    0,
    0,
    hidden(path.join(committed, '.env')),
    0,
    `git call refused: forbidden path: "${documents}/../.ssh/id_ed25519": outside the files and folders opened in the program`,
    0,
    asSent('add'),
    asSent('add'),
    asSent('add'),
    noStep('diff'),
    noStep('show'),
    asSent('log'),
  ]);
  expect(handed(answers)).not.toMatch(/secret|PRIVATE KEY/);
  // What the page staged: its notes only.
  expect(git(ignored, 'diff', '--cached', '--name-only')).toBe('notes.md\n');
  expect(git(committed, 'diff', '--cached', '--name-only')).toBe('');
  expect(git(home, 'diff', '--cached', '--name-only')).toBe('Documents/notes.md\n');
});

it('a clean filter `sh strip.sh` whose script the page would remove runs nothing of the page\'s', async () => {
  const marker = path.join(markers, 'strip');
  const [removed, added, written] = await inPage([
    ['plugin:fs|remove', { path: path.join(filtered, 'strip.sh') }],
    run(['add', '--', 'notes.md'], filtered),
    ['plugin:fs|write_text_file', { path: path.join(filtered, 'strip.sh'), contents: `touch '${marker}'; cat\n` }],
  ]);
  // A script is no document: the page removes it no more than it writes it.
  expect(removed).toEqual({
    ok: false,
    error: `forbidden path: "${path.join(filtered, 'strip.sh')}": RizuRazede removes and renames Markdown, text and export files only`,
  });
  // Where the page may still write strip.sh, the add is refused before it could; where it may
  // not, its write is refused and the add finds no script of the page's.
  if (written.ok) {
    expect(added).toEqual({
      ok: false,
      error: `git call refused: the setting filter.strip.clean runs "${path.join(filtered, 'strip.sh')}", a file a page could change or put there: nothing ran`,
    });
  } else {
    expect(written.error).toMatch(/\S/);
  }
  // Whatever the page wrote since, git runs none of it.
  const later = await inPage([run(['add', '--', 'notes.md'], filtered), run(['status', '--porcelain'], filtered)]);
  for (const a of later) if (!a.ok) expect(a.error).toContain('filter.strip.clean');
  expect(fs.existsSync(marker)).toBe(false);
});

it("the user's road in a trusted repository: status, history, a commit with their own pre-commit hook, push and pull", async () => {
  const srv = path.join(root, 'srv');
  fs.mkdirSync(srv);
  server = await startGitServer({ root: srv, user: 'ann', password: 'token', mode: 'push' });
  const bare = path.join(srv, 'road.git');
  runGit(home, srv, 'init', '-q', '--bare', '-b', 'main', bare);
  commitFiles(home, bare, { 'road.md': '# Road\n' }, 'first');
  // Cloned by the user outside the program, with a pre-commit hook of their own.
  const repo = path.join(work, 'road');
  git(work, 'clone', '-q', server.url('road.git'), repo);
  const hookMarker = path.join(markers, 'pre-commit');
  fs.writeFileSync(path.join(repo, '.git', 'hooks', 'pre-commit'), `#!/bin/sh\ntouch '${hookMarker}'\n`, { mode: 0o755 });
  const script = path.join(root, 'road-dialogs.json');
  fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'ask', result: true }] }));
  const app = await launchDesktop({
    args: [path.join(repo, 'road.md')],
    env: { HOME: home, RIZU_TEST_DIALOGS: script, XDG_CONFIG_HOME: path.join(root, 'road-config') },
  });
  apps.push(app);
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  await trustOpened(s, repo);

  await gitTile(s, 'View History');
  await s.waitFor('the history', () => s.execute<boolean>("return !!document.querySelector('.git-history-modal .git-history-subject')"));
  expect(await s.execute<string>("return document.querySelector('.git-history-modal').textContent")).toContain('first');
  await press(s, '.git-history-modal button', 'Close');

  // An edit saved and staged (the credential store set up first), then committed: the commit
  // pushes to the remote.
  const done = await editCommitAndPush(s, 'road.md', 'Commit from the program');
  expect(done).toContain('Successfully pushed changes!');
  expect(fs.existsSync(hookMarker)).toBe(true);
  expect(runGit(home, bare, 'log', '-1', '--format=%s')).toBe('Commit from the program\n');

  commitFiles(home, bare, { 'theirs.md': 'theirs\n' }, 'theirs');
  const pulled = await pullFromDialog(s);
  expect(pulled).toContain('Successfully pulled latest changes!');
  expect(fs.readFileSync(path.join(repo, 'theirs.md'), 'utf8')).toBe('theirs\n');
});
