// git from one page script, in the real program with a private home folder: it reaches only what
// the file service lets the page reach. Outside that, a private key is not staged from its folder,
// a repository is not cloned into an autostart folder, and another repository's status is not
// read; the document's repository and a clone into a folder the user chose still work.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { invokeAllFromPage, launchDesktop, waitForPage, type DesktopApp, type PageCall } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const root = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-git-reach-'));
const home = path.join(root, 'home');
const repo = path.join(home, 'work', 'repo');
const other = path.join(home, 'other');
const clones = path.join(home, 'clones');
const dialogScript = path.join(root, 'dialogs.json');
let app: DesktopApp | undefined;

const git = (cwd: string, ...args: string[]) =>
  execFileSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@t', ...args], {
    cwd,
    env: { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' },
  });

beforeAll(async () => {
  for (const d of [path.join(home, '.ssh'), path.join(home, '.config'), repo, other, clones]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(home, '.ssh', 'id_ed25519'), 'PRIVATE KEY\n');
  for (const [dir, text] of [[repo, '# Notes\n'], [other, 'the secret history\n']]) {
    git(dir, 'init', '-q', '-b', 'main');
    fs.writeFileSync(path.join(dir, 'notes.md'), text);
    git(dir, 'add', 'notes.md');
    git(dir, 'commit', '-q', '-m', 'first');
  }
  fs.writeFileSync(dialogScript, JSON.stringify({ answers: [{ kind: 'ask', result: true }, { kind: 'open', result: clones }, { kind: 'ask', result: true }] }));
  app = await launchDesktop({
    args: [path.join(repo, 'notes.md')],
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

const inPage = (calls: Call[]) => invokeAllFromPage<{ code: number; stdout: string; stderr: string }>(app!.session, calls);
const run = (args: string[], cwd?: string): Call => ['plugin:shell|execute', { program: 'git', args, options: cwd ? { cwd } : {} }];
const refusedOutside = (p: string) => ({
  ok: false,
  error: `git call refused: forbidden path: "${p}": outside the files and folders opened in the program`,
});

it('reaches only what the page may reach, and still works in the repository and the chosen folder', async () => {
  // The user trusts the document's repository (made outside the program).
  expect(await inPage([['plugin:dialog|trust_repository', { path: repo }]])).toEqual([{ ok: true, value: true }]);
  const ssh = path.join(home, '.ssh');
  const autostart = path.join(home, '.config', 'autostart');
  // A repository of the user's beside the document, holding a desktop entry.
  const made = path.join(repo, 'made');
  git(repo, 'init', '-q', '-b', 'main', made);
  fs.writeFileSync(path.join(made, 'entry.md'), '[Desktop Entry]\nExec=sh\n');
  git(made, 'add', 'entry.md');
  git(made, 'commit', '-q', '-m', 'entry');
  const clone = (to: string) => run(['clone', '--progress', '--', `file://${made}`, to]);
  const answers = await inPage([
    // The private key staged from its folder, another repository's status, a clone into the
    // autostart folder: each outside what the page may reach.
    run(['add', '--', 'id_ed25519'], ssh),
    run(['status', '--porcelain'], other),
    clone(autostart),
    // What used to reach for them needs steps the program never takes.
    run(['init', '-q', ssh]),
    run(['add', '-f', 'id_ed25519'], repo),
    run(['diff', '--', path.join(ssh, 'id_ed25519'), '/dev/null'], repo),
    run(['log', '-p'], repo),
    // The document's repository, and a clone into the folder the user chooses.
    run(['status', '--porcelain'], repo),
    ['plugin:dialog|open', { options: { directory: true } }],
    clone(path.join(clones, 'made')),
  ]);
  const notAStep = (name: string) => ({ ok: false, error: `git call refused: git ${name} is not one of the git steps the program takes` });
  expect(answers.slice(0, 7)).toEqual([
    refusedOutside(ssh),
    refusedOutside(other),
    refusedOutside(autostart),
    notAStep('init'),
    { ok: false, error: 'git call refused: git add runs only as the program sends it: add -- <file>' },
    notAStep('diff'),
    { ok: false, error: expect.stringMatching(/^git call refused: git log runs only as the program sends it: /) },
  ]);
  expect(JSON.stringify(answers)).not.toContain('PRIVATE KEY');
  expect(answers[7]).toMatchObject({ ok: true, value: { code: 0, stdout: '?? made/\n' } });
  expect(answers[8]).toEqual({ ok: true, value: clones });
  expect(answers[9]).toMatchObject({ ok: true, value: { code: 0 } });

  expect(fs.existsSync(path.join(ssh, '.git'))).toBe(false);
  expect(fs.existsSync(autostart)).toBe(false);
  expect(fs.readFileSync(path.join(clones, 'made', 'entry.md'), 'utf8')).toBe('[Desktop Entry]\nExec=sh\n');
});
