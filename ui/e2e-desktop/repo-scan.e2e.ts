// The documentation action's desktop scan in the real program: git itself lists the files through
// the shell, so every ignore source git honours holds, and nothing inside a .git folder is read.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { build } from 'esbuild';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, waitForPage, type DesktopApp } from './desktop';

let app: DesktopApp;
let repo: string;
let dialogs: string | undefined;

beforeAll(async () => {
  repo = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-scan-repo-'));
  const put = (rel: string, text: string) => {
    fs.mkdirSync(path.dirname(path.join(repo, rel)), { recursive: true });
    fs.writeFileSync(path.join(repo, rel), text);
  };
  const git = (cwd: string, ...args: string[]) => execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.org', ...args], { cwd });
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

  const out = await build({
    stdin: { contents: "import { scanRepositoryDesktop } from './src/ai/repoScanner'; window.scanRepositoryDesktop = scanRepositoryDesktop;", resolveDir: path.resolve(__dirname, '..'), loader: 'ts' },
    bundle: true,
    write: false,
    format: 'iife',
    loader: { '.css': 'empty' },
    define: { 'import.meta.env': '{}', 'process.env.NODE_ENV': '"production"' },
    logLevel: 'silent',
  });
  // The repository's file on the command line opens it, as a user would.
  // The user trusts the repository, so git may list its files.
  dialogs = `${repo}-dialogs.json`;
  fs.writeFileSync(dialogs, JSON.stringify({ answers: [{ kind: 'ask', result: true }] }));
  app = await launchDesktop({ args: [path.join(repo, 'readme.md')], env: { RIZU_TEST_DIALOGS: dialogs } });
  // The user's own excludes file, which only git reads.
  fs.mkdirSync(path.join(app.home, 'config', 'git'), { recursive: true });
  fs.writeFileSync(path.join(app.home, 'config', 'git', 'ignore'), '*.pem\n');
  await app.session.setScriptTimeout(60_000);
  await waitForPage(app.session);
  await app.session.execute(`${out.outputFiles[0].text}\nreturn true;`);
  expect(await invokeFromPage(app.session, 'plugin:dialog|trust_repository', { path: repo })).toEqual({ ok: true, value: true });
}, 90_000);

afterAll(async () => {
  await app?.stop();
  if (repo) fs.rmSync(repo, { recursive: true, force: true });
  for (const f of dialogs ? [dialogs, `${dialogs}.log`] : []) fs.rmSync(f, { force: true });
});

it('sends the agent only what git lists, nothing of a nested repository or a .git folder', async () => {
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
