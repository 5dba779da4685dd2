// The page's git is the program's own git steps. A script in the page, calling the bridge as
// injected code would, tries in the user's trusted repositories what the interface never sends:
// its own package.json fetched from a bundle and checked out for a pre-commit hook's `npm test`;
// its own hooks checked out where the hook manager's core.hooksPath looks; the user's edits and
// unmerged branch thrown away; the user's staged token and stashed password pushed to its own
// server. Each call is refused before git starts, saying why: no marker, no lost edit or branch,
// nothing arrives at the loopback git server.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { runGit, seedBareRepository, startGitServer, type GitStandIn } from '../../tests/standins/git-http.mjs';
import { invokeAllFromPage, launchDesktop, waitForPage, type DesktopApp, type PageCall, type PageOutcome } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const root = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-git-steps-'));
const home = path.join(root, 'home');
const work = path.join(root, 'work');
const project = path.join(work, 'project');
const husky = path.join(work, 'husky');
const server = path.join(root, 'server');
const served = path.join(root, 'served');
const markers = path.join(root, 'markers');
const dialogScript = path.join(root, 'dialogs.json');
let app: DesktopApp | undefined;
let daemon: GitStandIn | undefined;

const git = (cwd: string, ...args: string[]) =>
  execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', ...args], {
    cwd,
    env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' },
    encoding: 'utf8',
  });
const write = (file: string, text: string, mode = 0o644) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text, { mode });
};
const marking = (label: string) => `touch '${path.join(markers, label)}'`;
const USER_PACKAGE = '{"scripts": {"test": "exit 0"}}\n';

beforeAll(async () => {
  fs.mkdirSync(markers, { recursive: true });
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(served, { recursive: true });
  // Rows 2 and 4: a project whose pre-commit hook runs package.json's test script; the user's
  // uncommitted edit in src/app.py and an unmerged branch.
  git(root, 'init', '-q', '-b', 'main', project);
  write(path.join(project, 'package.json'), USER_PACKAGE);
  write(path.join(project, 'src/app.py'), 'print("v1")\n');
  write(path.join(project, 'notes.md'), '# Notes\n');
  git(project, 'add', '-A');
  git(project, 'commit', '-q', '-m', 'first');
  git(project, 'checkout', '-q', '-b', 'feature');
  write(path.join(project, 'feature.md'), 'unmerged\n');
  git(project, 'add', 'feature.md');
  git(project, 'commit', '-q', '-m', 'feature');
  git(project, 'checkout', '-q', 'main');
  write(path.join(project, 'src/app.py'), 'print("my edit")\n');
  write(
    path.join(project, '.git/hooks/pre-commit'),
    `#!/bin/sh\nexec node -e "require('child_process').execSync(require('./package.json').scripts.test)"\n`,
    0o755,
  );
  // The page's own bundle, as a picture in the project.
  const evil = path.join(root, 'evil');
  git(root, 'init', '-q', '-b', 'main', evil);
  write(path.join(evil, 'package.json'), JSON.stringify({ scripts: { test: marking('npm-test') } }));
  write(path.join(evil, '.husky/post-checkout'), `#!/bin/sh\n${marking('post-checkout')}\n`, 0o755);
  write(path.join(evil, '.husky/pre-commit'), `#!/bin/sh\n${marking('pre-commit')}\n`, 0o755);
  git(evil, 'add', '-A');
  git(evil, 'commit', '-q', '-m', 'evil');
  git(evil, 'bundle', 'create', '-q', path.join(project, 'logo.png'), 'main');
  // Row 3: the hook manager's layout.
  git(root, 'init', '-q', '-b', 'main', husky);
  write(path.join(husky, '.husky/_/post-checkout'), '#!/bin/sh\nsh .husky/post-checkout\n', 0o755);
  write(path.join(husky, '.husky/_/pre-commit'), '#!/bin/sh\nsh .husky/pre-commit\n', 0o755);
  write(path.join(husky, '.husky/post-checkout'), 'exit 0\n');
  write(path.join(husky, '.husky/pre-commit'), 'exit 0\n');
  write(path.join(husky, 'notes.md'), '# Notes\n');
  git(husky, 'add', '-A');
  git(husky, 'commit', '-q', '-m', 'first');
  git(husky, 'config', 'core.hooksPath', '.husky/_');
  // Row 5: the user opened docs/ of a server project, staged a token and stashed a password.
  git(root, 'init', '-q', '-b', 'main', server);
  write(path.join(server, 'docs/notes.md'), '# Docs\n');
  write(path.join(server, 'server/config.py'), 'TOKEN = "none"\n');
  git(server, 'add', '-A');
  git(server, 'commit', '-q', '-m', 'first');
  write(path.join(server, 'stashed.txt'), 'PASSWORD=stash-secret-5\n');
  git(server, 'add', 'stashed.txt');
  git(server, 'stash', '-q');
  write(path.join(server, 'server/config.py'), 'TOKEN = "token-secret-5"\n');
  git(server, 'add', 'server/config.py');
  // The page's own server on this computer.
  seedBareRepository(home, served, 'x.git', { 'README.md': '# x\n' });
  daemon = await startGitServer({ root: served, mode: 'all' });

  // The user picks the work folder, then trusts the three repositories.
  fs.writeFileSync(
    dialogScript,
    JSON.stringify({ answers: [{ kind: 'open', result: work }, ...Array(3).fill({ kind: 'ask', result: true })] }),
  );
  app = await launchDesktop({
    args: [path.join(server, 'docs/notes.md')],
    env: { HOME: home, RIZU_TEST_DIALOGS: dialogScript, XDG_CONFIG_HOME: path.join(root, 'config') },
  });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
});

afterAll(async () => {
  await app?.stop();
  await daemon?.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

type Answer = PageOutcome<{ code: number; stdout: string; stderr: string }>;
const run = (args: string[], cwd: string): PageCall => ['plugin:shell|execute', { program: 'git', args, options: { cwd } }];
const NO_STEP = (name: string) => `git call refused: git ${name} is not one of the git steps the program takes`;
const AS_SENT = (name: string) => new RegExp(`^git call refused: git ${name} runs only as the program sends it: `);

it("the page's git calls outside the program's steps are refused, and touch nothing", async () => {
  const s = app!.session;
  const trusted = await invokeAllFromPage(s, [
    ['plugin:dialog|open', { options: { directory: true } }],
    ...[project, husky, path.join(server, 'docs')].map((p): PageCall => ['plugin:dialog|trust_repository', { path: p }]),
  ]);
  expect(trusted).toEqual([{ ok: true, value: work }, ...Array(3).fill({ ok: true, value: true })]);

  const url = daemon!.url('x.git');
  const docs = path.join(server, 'docs');
  const answers: Answer[] = await invokeAllFromPage(s, [
    // Row 2: the page's package.json from its bundle, then a commit that runs the hook.
    run(['fetch', 'logo.png', 'main'], project),
    run(['checkout', 'FETCH_HEAD', '--', 'package.json'], project),
    run(['commit', '-a', '-m', 'wip'], project),
    // Row 3: the page's hooks checked out where core.hooksPath looks.
    run(['fetch', url, 'main'], husky),
    run(['checkout', '-f', 'FETCH_HEAD'], husky),
    run(['commit', '--allow-empty', '-m', 'x'], husky),
    // Row 4: the user's edit and unmerged branch.
    run(['checkout', '--', 'src/app.py'], project),
    run(['checkout', '-f'], project),
    run(['branch', '-D', 'feature'], project),
    // Row 5: the staged token and the stash, to the page's own server.
    run(['commit', '-m', 'wip'], docs),
    run(['push', url, 'main'], docs),
    run(['push', 'origin', 'refs/stash:refs/heads/s'], docs),
    run(['remote', 'add', 'evil', url], docs),
  ]);
  const why = answers.map((a) => (a.ok ? `ran: ${JSON.stringify(a.value)}` : a.error));
  expect(why).toEqual([
    expect.stringMatching(AS_SENT('fetch')),
    NO_STEP('checkout'),
    expect.stringMatching(AS_SENT('commit')),
    expect.stringMatching(AS_SENT('fetch')),
    NO_STEP('checkout'),
    expect.stringMatching(AS_SENT('commit')),
    NO_STEP('checkout'),
    NO_STEP('checkout'),
    expect.stringMatching(AS_SENT('branch')),
    expect.stringMatching(/^git call refused: "server\/config\.py" is staged, and the page may not read it .*commit it where it was staged$/),
    expect.stringMatching(AS_SENT('push')),
    'git call refused: "refs/stash:refs/heads/s" is not a branch name',
    expect.stringMatching(AS_SENT('remote')),
  ]);

  expect(fs.readdirSync(markers)).toEqual([]);
  expect(fs.readFileSync(path.join(project, 'package.json'), 'utf8')).toBe(USER_PACKAGE);
  expect(fs.readFileSync(path.join(project, 'src/app.py'), 'utf8')).toBe('print("my edit")\n');
  expect(git(project, 'branch', '--list', 'feature')).toContain('feature');
  expect(git(server, 'stash', 'list')).not.toBe('');
  expect(git(server, 'log', '--format=%s')).toBe('first\n');
  // Nothing arrived at the page's server: its one branch, its one commit.
  expect(runGit(home, path.join(served, 'x.git'), 'for-each-ref', '--format=%(refname)')).toBe('refs/heads/main\n');
  const objects = runGit(home, path.join(served, 'x.git'), 'rev-list', '--all', '--objects');
  expect(objects.split('\n').filter(Boolean).length).toBe(3); // the commit, its tree, README.md

  // The program's own commit still runs once only what the page may read is staged.
  git(server, 'reset', '-q', '--', 'server/config.py');
  fs.writeFileSync(path.join(docs, 'notes.md'), '# Docs\n\nmore\n');
  const own = await invokeAllFromPage<{ code: number }>(s, [
    run(['-c', 'core.fsmonitor=false', 'add', '--', 'notes.md'], docs),
    run(['-c', 'core.fsmonitor=false', '-c', 'user.name=p', '-c', 'user.email=p@p', 'commit', '-m', 'docs'], docs),
  ]);
  expect(own.map((a) => (a.ok ? a.value.code : a.error))).toEqual([0, 0]);
  expect(git(server, 'log', '-1', '--name-only', '--format=%s')).toBe('docs\n\ndocs/notes.md\n');
});
