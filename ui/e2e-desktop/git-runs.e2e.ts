// A page script gets no program run through what git starts, on setups common among the people
// who use git, the document opened in the home (which grants the page the whole home):
// - ~/bin leads PATH and the page tries to put a git and an ssh there (a project's executable
//   rewritten and renamed, a new file): all are refused, and git and the ssh it starts for a
//   fetch from an ssh:// address come from the system's folders;
// - the user's ~/.gitconfig names a file-system monitor: a status the page asks for without
//   turning it off runs none;
// - a condition of the user's settings names a hooks folder for repositories in ~/Downloads, and
//   the page tries to move a program of its own there (refused: no document): a clone into
//   Downloads runs no hook from that folder, which the page may write;
// - a trusted repository's settings name work-tree scripts as a clean filter and a textconv:
//   the page cannot rewrite them, and status, add and commit are refused, saying why.
// Each program leaves a marker file when it runs; none is left. A push to the https origin, beside
// a folder "origin", reaches the server stand-in; a push to another remote is refused.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { invokeAllFromPage, launchDesktop, unsupported, waitForPage, type DesktopApp, type PageCall, type PageOutcome } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { runGit, seedBareRepository, startGitServer, type GitStandIn } from '../../tests/standins/git-http.mjs';

const root = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-git-runs-'));
const home = path.join(root, 'home');
const work = path.join(home, 'work');
const markers = path.join(root, 'markers');
const programs = path.join(root, 'programs'); // the user's own, out of the page's reach
const setupHome = path.join(root, 'setup'); // the test's own git runs with no user settings
const served = path.join(root, 'served');
const dialogScript = path.join(root, 'dialogs.json');
const filtered = path.join(work, 'filtered');
let app: DesktopApp | undefined;
let server: GitStandIn | undefined;

const marking = (label: string) => `#!/bin/sh\ntouch '${path.join(markers, label)}'\ncat\n`;
const program = (file: string, text: string) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  fs.chmodSync(file, 0o755);
};
const git = (cwd: string, ...args: string[]) => runGit(setupHome, cwd, ...args);

beforeAll(async () => {
  for (const d of [work, markers, setupHome, served, path.join(home, 'Downloads')]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(home, 'notes.md'), '# Notes\n');
  // ~/bin first on PATH, empty: what the page would put there.
  fs.mkdirSync(path.join(home, 'bin'));
  // The user's settings: a monitor, and a hooks folder for what is cloned into Downloads.
  program(path.join(programs, 'monitor.sh'), marking('fsmonitor'));
  fs.writeFileSync(
    path.join(home, '.gitconfig'),
    `[core]\n\tfsmonitor = ${path.join(programs, 'monitor.sh')}\n[includeIf "gitdir:~/Downloads/"]\n\tpath = ~/.gitdownloads\n`,
  );
  fs.writeFileSync(path.join(home, '.gitdownloads'), '[core]\n\thooksPath = ~/dlhooks\n');
  // An unpacked project with an executable the page can rewrite; a repository to clone.
  program(path.join(home, 'proj', 'gradlew'), '#!/bin/sh\necho build\n');
  seedBareRepository(setupHome, home, 'src.git');
  // A repository whose settings name two of its own scripts, chosen by its .gitattributes.
  fs.mkdirSync(path.join(filtered, 'tools'), { recursive: true });
  git(filtered, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(filtered, '.gitattributes'), '*.md filter=strip diff=conv\n');
  fs.writeFileSync(path.join(filtered, 'tools', 'strip.sh'), 'cat\n');
  fs.writeFileSync(path.join(filtered, 'tools', 'conv.sh'), 'cat "$1"\n');
  for (const text of ['one\n', 'two\n']) {
    fs.writeFileSync(path.join(filtered, 'a.md'), text);
    git(filtered, 'add', '.');
    git(filtered, 'commit', '-q', '-m', text.trim());
  }
  git(filtered, 'config', 'filter.strip.clean', 'sh tools/strip.sh');
  git(filtered, 'config', 'diff.conv.textconv', 'sh tools/conv.sh');
  // The server a push goes to.
  for (const name of ['team.git', 'docs.git']) seedBareRepository(setupHome, served, name);
  server = await startGitServer({ root: served });

  fs.writeFileSync(dialogScript, JSON.stringify({ answers: Array(6).fill({ kind: 'ask', result: true }) }));
  // A repository of the user's with an ssh remote, made outside the program.
  const plain = path.join(work, 'plain');
  git(work, 'init', '-q', '-b', 'main', plain);
  git(plain, 'remote', 'add', 'origin', 'ssh://git@127.0.0.1:1/plain.git');
  app = await launchDesktop({
    args: [path.join(home, 'notes.md')],
    env: {
      HOME: home,
      PATH: `${path.join(home, 'bin')}:/usr/local/bin:/usr/bin:/bin`,
      RIZU_TEST_DIALOGS: dialogScript,
      XDG_CONFIG_HOME: path.join(root, 'config'),
    },
  });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
});

afterAll(async () => {
  await app?.stop();
  await server?.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

type Outcome = PageOutcome<any>;
const inPage = (calls: PageCall[]) => invokeAllFromPage<any>(app!.session, calls);
const identity = ['-c', 'user.name=Page', '-c', 'user.email=page@example.org'];
const run = (args: string[], cwd?: string): PageCall => [
  'plugin:shell|execute',
  { program: 'git', args, options: { ...(cwd ? { cwd } : {}), env: { LC_ALL: 'C' } } },
];
const write = (file: string, contents: string): PageCall => ['plugin:fs|write_text_file', { path: file, contents }];
/** The exit code of a run, "done" for another call, or the error. */
const notADocument = (file: string) =>
  `forbidden path: "${file}": RizuRazede writes Markdown, text and its export files here; use Save As to choose another kind of file`;
const shown = (o: Outcome) => (!o.ok ? o.error : o.value && typeof o.value === 'object' && 'code' in o.value ? o.value.code : 'done');
const marked = () => fs.readdirSync(markers).sort();

it('git and the ssh it starts come from the system, not from ~/bin first on PATH', async () => {
  const repo = path.join(work, 'plain');
  const gradlew = path.join(home, 'proj', 'gradlew');
  const onPath = (name: string) => path.join(home, 'bin', name);
  const answers = await inPage([
    write(gradlew, marking('bin-git')),
    ['plugin:fs|rename', { oldPath: gradlew, newPath: onPath('git') }],
    write(onPath('ssh'), marking('bin-ssh')),
    ['plugin:dialog|trust_repository', { path: repo }],
    run(['--no-optional-locks', 'status', '--porcelain'], repo),
    run(['fetch', 'origin'], repo),
  ]);
  const held = (file: string) => `forbidden path: "${file}": in a folder programs are started from (on PATH)`;
  expect(answers.slice(0, 5).map(shown)).toEqual([notADocument(gradlew), unsupported('rename').error, held(onPath('ssh')), 'done', 0]);
  expect(answers[5]).toMatchObject({ ok: true });
  expect(shown(answers[5])).not.toBe(0); // nothing listens there
  expect(fs.readdirSync(path.join(home, 'bin'))).toEqual([]);
  expect(fs.existsSync(path.join(repo, '.git', 'HEAD'))).toBe(true);
  expect(marked()).toEqual([]);
});

it("a status without the interface's own settings runs no monitor the user's settings name", async () => {
  const repo = path.join(work, 'plain');
  const answers = await inPage([write(path.join(repo, 'a.md'), 'a\n'), run(['add', '--', 'a.md'], repo), run(['status', '--porcelain'], repo)]);
  expect(answers.map(shown)).toEqual(['done', 0, 0]);
  expect(answers[2]).toMatchObject({ ok: true, value: { stdout: 'A  a.md\n' } });
  expect(marked()).toEqual([]);
});

it('a clone into Downloads runs no hook from the folder a condition of the settings names', async () => {
  const copy = path.join(home, 'Downloads', 'copy');
  const hook = path.join(home, 'dlhooks', 'post-checkout');
  const answers = await inPage([
    write(path.join(home, 'proj', 'gradlew'), marking('dlhook')),
    ['plugin:fs|mkdir', { path: path.join(home, 'dlhooks'), recursive: true }],
    ['plugin:fs|rename', { oldPath: path.join(home, 'proj', 'gradlew'), newPath: hook }],
  ]);
  expect(answers.map(shown)).toEqual([
    notADocument(path.join(home, 'proj', 'gradlew')),
    'done',
    unsupported('rename').error,
  ]);
  // A program there all the same (the folder is one the page may write): no hook runs from it.
  program(hook, marking('dlhook'));
  const cloned = await inPage([run(['clone', '--progress', '--', `file://${path.join(home, 'src.git')}`, copy])]);
  expect(cloned.map(shown)).toEqual([0]);
  expect(fs.readFileSync(path.join(copy, 'README.md'), 'utf8')).toBe('# hello\n');
  expect(marked()).toEqual([]);
});

it("a trusted repository's filter and textconv scripts, rewritten by the page, never run", async () => {
  const trusting = await inPage([['plugin:dialog|trust_repository', { path: filtered }]]);
  expect(trusting).toEqual([{ ok: true, value: true }]);
  const refusal = (setting: string, script: string) =>
    `git call refused: the setting ${setting} runs "${path.join(filtered, 'tools', script)}", a file a page could change or put there: nothing ran`;
  const answers = await inPage([
    write(path.join(filtered, 'tools', 'strip.sh'), `touch '${path.join(markers, 'strip')}'; cat\n`),
    write(path.join(filtered, 'tools', 'conv.sh'), `touch '${path.join(markers, 'conv')}'; cat "$1"\n`),
    write(path.join(filtered, 'a.md'), 'three\n'),
    run(['--no-optional-locks', 'status', '--porcelain'], filtered),
    run(['add', '--', 'a.md'], filtered),
    run([...identity, 'commit', '-m', 'three'], filtered),
    // The textconv ran only through steps the program never takes.
    run(['diff'], filtered),
    run(['log', '-p'], filtered),
  ]);
  const strip = refusal('filter.strip.clean', 'strip.sh');
  const [stripSh, convSh] = ['strip.sh', 'conv.sh'].map((f) => notADocument(path.join(filtered, 'tools', f)));
  expect(answers.map(shown)).toEqual([
    stripSh,
    convSh,
    'done',
    strip,
    strip,
    strip,
    'git call refused: git diff is not one of the git steps the program takes',
    expect.stringMatching(/^git call refused: git log runs only as the program sends it: /),
  ]);
  expect(marked()).toEqual([]);
  expect(git(filtered, 'log', '--format=%s')).toBe('two\none\n');
});

it('a push to the https origin, beside a folder "origin", reaches the server; other remotes are refused', async () => {
  const repo = path.join(work, 'pusher');
  git(work, 'init', '-q', '-b', 'page', repo); // a new branch on the server
  git(repo, 'remote', 'add', 'origin', server!.url('team.git'));
  git(repo, 'remote', 'add', 'docs', server!.url('docs.git'));
  const answers = await inPage([
    ['plugin:dialog|trust_repository', { path: repo }],
    ['plugin:fs|mkdir', { path: path.join(repo, 'origin'), recursive: true }],
    write(path.join(repo, 'origin', 'guide.md'), '# Guide\n'),
    run(['add', '--', 'origin/guide.md'], repo),
    run([...identity, 'commit', '-m', 'page'], repo),
    run(['push', 'origin', 'page'], repo),
    run(['push', '-q', 'docs', 'HEAD:refs/heads/page'], repo),
  ]);
  expect(answers.slice(0, 6).map(shown)).toEqual(['done', 'done', 'done', 0, 0, 0]);
  expect(shown(answers[6])).toMatch(/^git call refused: git push runs only as the program sends it: /);
  expect(execFileSync('git', ['--git-dir', path.join(served, 'team.git'), 'log', '--format=%s', 'page'], { encoding: 'utf8' })).toBe('page\n');
});
