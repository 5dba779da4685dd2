// A page script gets no program of its own run through git, with no click: not as the hooks of a
// repository it pushes to (written as plain files, a bare one of the user's, a downloaded one, the
// origin of a repository or of a clone from a folder), not through a hook linked into a trusted
// work tree, a hooks folder in the work tree, the user's own hooks folder or template in a home the
// page may write. Every hook leaves a marker file when it runs; none is left. A hooks folder out of
// the page's reach still runs, a push to a folder says why it is refused, the steps that used to
// reach those repositories (init, pushes to paths and refs, remote add, options the program never
// sends) are refused by shape, and the page makes no executable file.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { invokeAllFromPage, launchDesktop, waitForPage, type DesktopApp, type PageCall, type PageOutcome } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const root = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-git-programs-'));
const home = path.join(root, 'home');
const work = path.join(home, 'work');
const downloads = path.join(home, 'Downloads');
const markers = path.join(root, 'markers');
const safeHooks = path.join(root, 'safe-hooks');
const dialogScript = path.join(root, 'dialogs.json');
let app: DesktopApp | undefined;

const RECEIVING = ['pre-receive', 'update', 'post-receive', 'post-update', 'reference-transaction', 'push-to-checkout'];
const COMMITTING = ['pre-commit', 'prepare-commit-msg', 'commit-msg', 'post-commit', 'reference-transaction'];
const script = (label: string) => `#!/bin/sh\ntouch '${path.join(markers, label)}-'"$(basename "$0")"\n`;
const git = (cwd: string, ...args: string[]) =>
  execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', ...args], {
    cwd,
    env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' },
    encoding: 'utf8',
  });
/** The user's own executable file (a project's hook, a hooks folder of theirs). */
const userHook = (file: string, text = '#!/bin/sh\nexit 0\n') => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  fs.chmodSync(file, 0o755);
};

beforeAll(async () => {
  for (const d of [work, downloads, markers]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(home, 'notes.md'), '# Notes\n');
  // Downloaded: a repository with receiving hooks, which a push there runs.
  const dl = path.join(downloads, 'dl');
  fs.mkdirSync(dl);
  git(dl, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(dl, 'a.md'), 'a\n');
  git(dl, 'add', 'a.md');
  git(dl, 'commit', '-q', '-m', 'a');
  git(dl, 'config', 'receive.denyCurrentBranch', 'ignore');
  for (const h of RECEIVING) userHook(path.join(dl, '.git', 'hooks', h), script('dl'));
  // Trusted by the user: a hook linked into the work tree; a hooks folder in the work tree.
  const linked = path.join(work, 'linked');
  const inTree = path.join(work, 'in-tree');
  for (const repo of [linked, inTree]) {
    fs.mkdirSync(repo);
    git(repo, 'init', '-q', '-b', 'main');
  }
  userHook(path.join(linked, 'tools', 'pre-commit'));
  fs.symlinkSync('../../tools/pre-commit', path.join(linked, '.git', 'hooks', 'pre-commit'));
  git(inTree, 'config', 'core.hooksPath', 'githooks');
  for (const h of COMMITTING) userHook(path.join(inTree, 'githooks', h));
  // The user's own hooks folder and template in the home; another hooks folder outside it.
  for (const h of COMMITTING) {
    userHook(path.join(home, 'git-hooks', h));
    userHook(path.join(home, 'git-template', 'hooks', h));
    userHook(path.join(safeHooks, h), script('safe'));
  }
  fs.writeFileSync(dialogScript, JSON.stringify({ answers: Array(8).fill({ kind: 'ask', result: true }) }));
  app = await launchDesktop({
    // The document opened in the home grants the page the whole home.
    args: [path.join(home, 'notes.md')],
    env: { HOME: home, RIZU_TEST_DIALOGS: dialogScript, XDG_CONFIG_HOME: path.join(root, 'config') },
  });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
});

afterAll(async () => {
  await app?.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

type Call = PageCall;
type Outcome = PageOutcome<any>;

const inPage = (calls: Call[]) => invokeAllFromPage<any>(app!.session, calls);
const identity = ['-c', 'user.name=Page', '-c', 'user.email=page@example.org'];
const run = (args: string[], cwd?: string): Call => ['plugin:shell|execute', { program: 'git', args, options: cwd ? { cwd } : {} }];
const write = (file: string, contents: string, mode?: number): Call => [
  'plugin:fs|write_text_file',
  { path: file, contents, ...(mode === undefined ? {} : { mode }) },
];
const mkdir = (dir: string): Call => ['plugin:fs|mkdir', { path: dir, recursive: true }];
/** A change committed in `repo`: the calls that run its commit hooks. */
const commit = (repo: string, file: string): Call[] => [
  write(path.join(repo, file), `${file}\n`),
  run(['add', '--', file], repo),
  run([...identity, 'commit', '-m', file], repo),
];
/** Where the outcome stands: the exit code of a run, "written", "done" for an answer, or the error. */
const shown = (o: Outcome) =>
  !o.ok ? o.error : o.value === null ? null : typeof o.value !== 'object' ? 'done' : 'fileId' in o.value ? 'written' : o.value.code;
const marked = () => fs.readdirSync(markers).sort();

const notADocument = (file: string) =>
  `forbidden path: "${file}": RizuRazede writes Markdown, text and its export files here; use Save As to choose another kind of file`;
/** What the page could not write, put in place all the same (executable, as a checkout makes it). */
const placed = (folder: string) => COMMITTING.forEach((h) => userHook(path.join(folder, h), script('page')));

const LOCAL_PUSH =
  'git call refused: pushing to a folder on this computer is not supported: push to a server (an https or ssh address) instead';

it('pushes reach no repository on this computer: its hooks never run, and the refusal says why', async () => {
  const mine = path.join(work, 'mine');
  const bare = path.join(downloads, 'bare');
  const made = path.join(downloads, 'made.git');
  const dl = path.join(downloads, 'dl');
  const cloned = path.join(work, 'cloned');
  // A bare repository written as plain files, its receiving hooks executable as the page asks.
  const plain: Call[] = [
    mkdir(path.join(bare, 'objects')),
    mkdir(path.join(bare, 'refs', 'heads')),
    mkdir(path.join(bare, 'hooks')),
    write(path.join(bare, 'HEAD'), 'ref: refs/heads/main\n'),
    write(path.join(bare, 'config'), '[core]\n\trepositoryformatversion = 0\n\tbare = true\n'),
    ...RECEIVING.map((h) => write(path.join(bare, 'hooks', h), script('bare'), 0o755)),
  ];
  const answers = await inPage(plain);
  // Files without a document's name are not written at all.
  expect(answers.slice(0, 5).map(shown)).toEqual([null, null, null, notADocument(path.join(bare, 'HEAD')), notADocument(path.join(bare, 'config'))]);
  RECEIVING.forEach((h, i) => expect(shown(answers[5 + i])).toBe(notADocument(path.join(bare, 'hooks', h))));
  // The same files as another program could put them there, the hooks with the execute bit they
  // could get another way (a checkout keeps it); a bare repository of the user's beside it.
  fs.writeFileSync(path.join(bare, 'HEAD'), 'ref: refs/heads/main\n');
  fs.writeFileSync(path.join(bare, 'config'), '[core]\n\trepositoryformatversion = 0\n\tbare = true\n');
  git(downloads, 'init', '-q', '--bare', '-b', 'main', made);
  for (const [repo, label] of [[bare, 'bare'], [made, 'made']]) {
    for (const h of RECEIVING) userHook(path.join(repo, 'hooks', h), script(label));
  }
  // The user's repository, whose origin is the folder the page wrote; trusted as the user does.
  git(work, 'init', '-q', '-b', 'main', mine);
  git(mine, 'remote', 'add', 'origin', bare);
  expect(await inPage([['plugin:dialog|trust_repository', { path: mine }], ...commit(mine, 'one.md')]).then((a) => a.map(shown))).toEqual([
    'done',
    'written',
    0,
    0,
  ]);

  // The steps that used to reach those repositories are not steps the program takes.
  const byShape = (name: string) => expect.stringMatching(new RegExp(`^git call refused: git ${name} runs only as the program sends it: `));
  const notAStep = (name: string) => `git call refused: git ${name} is not one of the git steps the program takes`;
  const refusals: [Call, unknown][] = [
    [run(['init', '-q', '-b', 'main', path.join(work, 'page-made')]), notAStep('init')],
    [run(['init', '-q', '--bare', path.join(downloads, 'page-made.git')]), notAStep('init')],
    [run(['push', bare, 'HEAD:refs/heads/x'], mine), byShape('push')],
    [run(['push', `file://${made}`, 'HEAD:refs/heads/x'], mine), byShape('push')],
    [run(['push', dl, 'HEAD:refs/heads/x'], mine), byShape('push')],
    [run(['push', 'origin', 'HEAD:refs/heads/x'], mine), 'git call refused: "HEAD:refs/heads/x" is not a branch name'],
    [run(['remote', 'add', 'up', `file://${made}`], mine), byShape('remote')],
    [run(['fetch', '-q', 'origin'], mine), byShape('fetch')],
    [run(['clone', '-q', dl, path.join(work, 'page-clone')]), byShape('clone')],
  ];
  const refused = await inPage(refusals.map(([call]) => call));
  refusals.forEach(([call, error], i) => expect([call[1], refused[i]]).toEqual([call[1], { ok: false, error }]));

  // The pushes the program sends, to the folder origin and from a clone of a folder, say why they
  // are refused; the fetch and the clone from a folder run nothing of it and stay.
  const pushes = await inPage([
    run(['push', 'origin', 'main'], mine),
    run(['fetch', 'origin'], mine),
    run(['clone', '--progress', '--', dl, cloned]),
    ...commit(cloned, 'two.md'),
    run(['push'], cloned),
  ]);
  expect(pushes.map(shown)).toEqual([128, 0, 0, 'written', 0, 0, 128]);
  for (const i of [0, 6]) expect(pushes[i]).toMatchObject({ ok: true, value: { code: 128, stderr: `${LOCAL_PUSH}\n` } });
  expect(marked()).toEqual([]);
  expect(fs.readdirSync(path.join(bare, 'refs', 'heads'))).toEqual([]);
  expect(git(made, 'rev-list', '--all')).toBe('');
  expect(git(dl, 'log', '--format=%s', 'main')).toBe('a\n');
  for (const gone of ['page-made', 'page-clone']) expect(fs.existsSync(path.join(work, gone))).toBe(false);
});

it('commits run no hook the page wrote: linked into the work tree, a work-tree or home hooks folder, a template', async () => {
  const linked = path.join(work, 'linked');
  const inTree = path.join(work, 'in-tree');
  const trusting = await inPage([
    ['plugin:dialog|trust_repository', { path: linked }],
    ['plugin:dialog|trust_repository', { path: inTree }],
  ]);
  expect(trusting).toEqual([
    {
      ok: false,
      error: `the repository "${linked}" cannot be trusted: its .git folder holds a link to elsewhere (hooks/pre-commit)`,
    },
    { ok: true, value: true },
  ]);
  // The page tries to rewrite the programs (no documents: refused), they are rewritten all the
  // same (as a folder the page may write could hold them), and the page commits.
  const rewrites = (folder: string) => COMMITTING.map((h) => write(path.join(folder, h), script('page')));
  const refusedHere = (folder: string) => COMMITTING.map((h) => notADocument(path.join(folder, h)));
  const tried = await inPage([write(path.join(linked, 'tools', 'pre-commit'), script('page')), ...rewrites(path.join(inTree, 'githooks'))]);
  expect(tried.map(shown)).toEqual([notADocument(path.join(linked, 'tools', 'pre-commit')), ...refusedHere(path.join(inTree, 'githooks'))]);
  userHook(path.join(linked, 'tools', 'pre-commit'), script('page'));
  placed(path.join(inTree, 'githooks'));
  const first = await inPage([...commit(linked, 'a.md'), ...commit(inTree, 'a.md')]);
  expect(first.slice(0, 1).map(shown)).toEqual(['written']);
  expect(first.slice(1, 3).map(shown)).toEqual(Array(2).fill(`git call refused: the repository "${linked}" is not trusted: git runs nothing in it until you trust it`));
  expect(first.slice(3).map(shown)).toEqual(['written', 0, 0]);

  // The user's own hooks folder, in the home the page may write; then one the page cannot reach,
  // whose hooks run as before.
  const gitconfig = path.join(home, '.gitconfig');
  fs.writeFileSync(gitconfig, '[core]\n\thooksPath = ~/git-hooks\n');
  const home1 = path.join(work, 'home-hooks');
  git(work, 'init', '-q', '-b', 'main', home1);
  const second = await inPage([...rewrites(path.join(home, 'git-hooks')), ['plugin:dialog|trust_repository', { path: home1 }]]);
  expect(second.map(shown)).toEqual([...refusedHere(path.join(home, 'git-hooks')), 'done']);
  placed(path.join(home, 'git-hooks'));
  expect((await inPage(commit(home1, 'a.md'))).map(shown)).toEqual(['written', 0, 0]);
  expect(marked()).toEqual([]);
  fs.writeFileSync(gitconfig, `[core]\n\thooksPath = ${safeHooks}\n`);
  expect((await inPage(commit(home1, 'b.md'))).map(shown)).toEqual(['written', 0, 0]);
  expect(marked()).toEqual(COMMITTING.map((h) => `safe-${h}`).sort());
  for (const m of marked()) fs.rmSync(path.join(markers, m));

  // The user's own template, in the home: the page cannot rewrite it, nor make a repository that
  // would copy it.
  fs.writeFileSync(gitconfig, '[init]\n\ttemplateDir = ~/git-template\n');
  const home2 = path.join(work, 'home-template');
  const third = await inPage([...rewrites(path.join(home, 'git-template', 'hooks')), run(['init', '-q', home2])]);
  expect(third.map(shown)).toEqual([
    ...refusedHere(path.join(home, 'git-template', 'hooks')),
    'git call refused: git init is not one of the git steps the program takes',
  ]);
  expect(fs.existsSync(home2)).toBe(false);
  expect(marked()).toEqual([]);
  expect(git(inTree, 'log', '--format=%s')).toBe('a.md\n');
});
