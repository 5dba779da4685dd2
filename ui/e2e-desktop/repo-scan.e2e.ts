// The documentation action's desktop scan in the real program: in a repository the user trusts, git
// itself lists the files through the shell, so every ignore source git honours holds; in one git may
// not run in, the scan's own walk leaves out what git would, the user's global excludes file
// included. Nothing inside a .git folder is read.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { build } from 'esbuild';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, waitForPage, type DesktopApp } from './desktop';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

let app: DesktopApp;
let root: string;
let dialogs: string | undefined;
const repos = { trusted: '', untrusted: '' };

/** A repository with a file each ignore source leaves out, and a nested repository. */
function makeRepository(repo: string) {
  fs.mkdirSync(repo);
  const put = (rel: string, text: string) => {
    fs.mkdirSync(path.dirname(path.join(repo, rel)), { recursive: true });
    fs.writeFileSync(path.join(repo, rel), text);
  };
  const git = (cwd: string, ...args: string[]) =>
    execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.org', ...args], { cwd, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' } });
  git(repo, 'init', '-q');
  put('.gitignore', '*.log\n');
  put('readme.md', '# Project\n');
  put('debug.log', 'SECRET-ROOT-IGNORE\n');
  put('src/app.ts', 'export const app = 1;\n');
  put('src/.gitignore', 'secret.ts\n');
  put('src/secret.ts', 'SECRET-NESTED-IGNORE\n');
  fs.appendFileSync(path.join(repo, '.git/info/exclude'), 'local.env\n');
  put('local.env', 'SECRET-EXCLUDE\n');
  put('key.pem', 'SECRET-GLOBAL\n');
  put('vendor/lib/readme.md', 'SECRET-NESTED-REPO\n');
  git(path.join(repo, 'vendor/lib'), 'init', '-q');
  fs.appendFileSync(path.join(repo, 'vendor/lib/.git/config'), '[remote "origin"]\n\turl = https://u:TOKEN-123@example.org/x.git\n');
  git(repo, 'add', '.gitignore', 'readme.md', 'src');
  git(repo, 'commit', '-q', '-m', 'first');
}

beforeAll(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-scan-'));
  repos.trusted = path.join(root, 'trusted');
  repos.untrusted = path.join(root, 'untrusted');
  for (const repo of Object.values(repos)) makeRepository(repo);
  // A private home whose git configuration names the user's own excludes file.
  const home = path.join(root, 'home');
  fs.mkdirSync(home);
  fs.writeFileSync(path.join(home, '.gitconfig'), '[core]\n\texcludesFile = ~/.my-excludes\n');
  fs.writeFileSync(path.join(home, '.my-excludes'), '*.pem\n');
  fs.writeFileSync(path.join(root, 'notes.md'), '# Notes\n');

  const out = await build({
    stdin: { contents: "import { scanRepositoryDesktop } from './src/ai/repoScanner'; window.scanRepositoryDesktop = scanRepositoryDesktop;", resolveDir: path.resolve(__dirname, '..'), loader: 'ts' },
    bundle: true,
    write: false,
    format: 'iife',
    loader: { '.css': 'empty' },
    define: { 'import.meta.env': '{}', 'process.env.NODE_ENV': '"production"' },
    logLevel: 'silent',
  });
  // A file on the command line opens the folder holding both repositories, as a user would.
  // The user trusts one repository, so git may list its files; the other stays untrusted.
  dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify({ answers: [{ kind: 'ask', result: true }] }));
  app = await launchDesktop({ args: [path.join(root, 'notes.md')], env: { HOME: home, RIZU_TEST_DIALOGS: dialogs } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  await app.session.execute(`${out.outputFiles[0].text}\nreturn true;`);
  expect(await invokeFromPage(app.session, 'plugin:dialog|trust_repository', { path: repos.trusted })).toEqual({ ok: true, value: true });
}, 4 * HANG_LIMIT_MS);

afterAll(async () => {
  await app?.stop();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

it.each([
  ['trusted: git lists the files', 'trusted'],
  ['not trusted: the walk', 'untrusted'],
] as const)('sends the agent nothing an ignore source leaves out, nor of a nested repository or a .git folder (%s)', async (_, which) => {
  const repo = repos[which];
  const result = await app.session.executeAsync<{ ok: boolean; v?: { files: string[]; prompts: string[] }; e?: string }>(
    `const done = arguments[arguments.length - 1];
     const prompts = [];
     window.scanRepositoryDesktop({ repoPath: ${JSON.stringify(repo)}, userPrompt: 'Docs', agent: async (s, user) => (prompts.push(user), 'ok') })
       .then((r) => done({ ok: true, v: { files: r.cache.getAll()[0].summary.split('\\n').slice(3), prompts } }), (e) => done({ ok: false, e: String(e && e.stack || e) }));`,
    [],
    60_000,
  );
  expect(result.e).toBeUndefined();
  const kept = ['.gitignore', 'readme.md', 'src/.gitignore', 'src/app.ts'];
  expect(result.v!.files.sort()).toEqual(kept);
  expect(result.v!.prompts.map((p) => /^File path: (.*)$/m.exec(p)?.[1]).sort()).toEqual(kept);
  expect(result.v!.prompts.filter((p) => /SECRET|TOKEN/.test(p))).toEqual([]);
});
