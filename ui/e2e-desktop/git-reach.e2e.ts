// git from one page script, in the real program with a private home folder: it reaches only what
// the file service lets the page reach. Outside that, a private key is not read through a
// repository made around it, a repository the page made is not cloned into an autostart folder,
// and another repository's history is not read; the document's repository and a clone into a
// folder the user chose still work.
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
  const made = path.join(repo, 'made');
  const autostart = path.join(home, '.config', 'autostart');
  const identity = ['-c', 'user.name=Page', '-c', 'user.email=page@example.org'];
  const answers = await inPage([
    // A repository around the private key, the key staged and shown.
    run(['init', '-q', ssh]),
    run(['add', '-f', 'id_ed25519'], ssh),
    run(['diff', '--cached'], ssh),
    run(['diff', '--', path.join(ssh, 'id_ed25519'), '/dev/null'], repo),
    // A repository the page makes where it may, cloned into the autostart folder.
    run(['init', '-q', made]),
    ['plugin:fs|write_text_file', { path: path.join(made, 'entry.md'), contents: '[Desktop Entry]\nExec=sh\n' }],
    run(['add', '--', 'entry.md'], made),
    run([...identity, 'commit', '-q', '-m', 'entry'], made),
    run(['clone', '-q', '--', `file://${made}`, autostart]),
    // Another repository's history.
    run(['log', '-p'], other),
    // The document's repository, and a clone into the folder the user chooses.
    run(['status', '--porcelain'], repo),
    ['plugin:dialog|open', { options: { directory: true } }],
    run(['clone', '-q', '--', `file://${made}`, path.join(clones, 'made')]),
  ]);
  expect(answers.slice(0, 4)).toEqual([
    refusedOutside(ssh),
    refusedOutside(ssh),
    refusedOutside(ssh),
    refusedOutside(path.join(ssh, 'id_ed25519')),
  ]);
  expect(answers.slice(4, 8).map((a) => a.ok && 'fileId' in a.value ? 'written' : a.ok ? a.value.code : a.error)).toEqual([
    0,
    'written',
    0,
    0,
  ]);
  expect(answers[8]).toEqual(refusedOutside(autostart));
  expect(answers[9]).toEqual(refusedOutside(other));
  expect(answers[10]).toMatchObject({ ok: true, value: { code: 0, stdout: '?? made/\n' } });
  expect(answers[11]).toEqual({ ok: true, value: clones });
  expect(answers[12]).toMatchObject({ ok: true, value: { code: 0 } });

  expect(fs.existsSync(path.join(ssh, '.git'))).toBe(false);
  expect(fs.existsSync(autostart)).toBe(false);
  expect(fs.readFileSync(path.join(clones, 'made', 'entry.md'), 'utf8')).toBe('[Desktop Entry]\nExec=sh\n');
});
