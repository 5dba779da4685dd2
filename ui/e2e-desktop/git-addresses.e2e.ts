// A page script learns no credential from git. The user's trusted repositories reach their
// servers (loopback git http-backends asking for a password) with a credential in two spellings:
// - "app", origin https://code.example.org/acme/app.git, which the user's ~/.gitconfig rewrites
//   with url.<base>.insteadOf to an address carrying an access token (the common recipe for
//   private modules);
// - "site", whose origin in .git/config holds a user name and password.
// The page asks what it may (the remotes, the origin's address, fetch, pull and push, the fetch's
// progress as it streams) and hands every answer and event to a server of its own on this
// computer: the fetch, pull and push really reach the user's servers, and neither token is in any
// answer or event, nor at the page's server.
// As the user: in a repository whose origin names the user (http://ann@host/...) on a server that
// asks for a password on every request, the credentials stored for that host still push and pull.
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { commitFiles, runGit, seedBareRepository, startGitServer, type GitStandIn } from '../../tests/standins/git-http.mjs';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';
import { invokeFromPage, launchDesktop, waitForPage, type DesktopApp, type PageCall } from './desktop';
import { editCommitAndPush, pullFromDialog, trustOpened } from './git-harness';

const APP_TOKEN = 'ghs_AppToken7f3c9';
const SITE_TOKEN = 'SitePassword-41d2';
const root = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'rizu-git-addresses-'));
const home = path.join(root, 'home');
const setupHome = path.join(root, 'setup'); // the test's own git runs, with no insteadOf
const work = path.join(root, 'work');
const served = { app: path.join(root, 'served-app'), site: path.join(root, 'served-site') };
const dialogScript = path.join(root, 'dialogs.json');
let app: DesktopApp | undefined;
let appServer: GitStandIn | undefined;
let siteServer: GitStandIn | undefined;
let pageServer: http.Server | undefined;
const received: string[] = []; // what reached the page's own server

const git = (cwd: string, ...args: string[]) => runGit(setupHome, cwd, ...args);

beforeAll(async () => {
  for (const d of [home, setupHome, work, served.app, served.site]) fs.mkdirSync(d, { recursive: true });
  fs.mkdirSync(path.join(served.app, 'acme'));
  fs.mkdirSync(path.join(served.site, 'team'));
  const appBare = seedBareRepository(setupHome, served.app, 'acme/app.git', { 'notes.md': '# App\n' });
  const siteBare = seedBareRepository(setupHome, served.site, 'team/site.git', { 'notes.md': '# Site\n' });
  appServer = await startGitServer({ root: served.app, user: 'x-access-token', password: APP_TOKEN, mode: 'all' });
  siteServer = await startGitServer({ root: served.site, user: 'bob', password: SITE_TOKEN, mode: 'all' });
  const withToken = (server: GitStandIn, user: string, token: string) =>
    server.origin.replace('http://', `http://${user}:${token}@`);

  for (const [name, bare] of [['app', appBare], ['site', siteBare]] as const) {
    git(work, 'clone', '-q', bare, name);
    git(path.join(work, name), 'config', 'user.name', 'Ann');
    git(path.join(work, name), 'config', 'user.email', 'ann@example.org');
  }
  git(path.join(work, 'app'), 'remote', 'set-url', 'origin', 'https://code.example.org/acme/app.git');
  git(path.join(work, 'site'), 'remote', 'set-url', 'origin', `${withToken(siteServer, 'bob', SITE_TOKEN)}/team/site.git`);
  fs.writeFileSync(
    path.join(home, '.gitconfig'),
    `[url "${withToken(appServer, 'x-access-token', APP_TOKEN)}/"]\n\tinsteadOf = https://code.example.org/\n`,
  );
  // Something new on each server to fetch and pull, and a commit of the user's own to push.
  commitFiles(setupHome, appBare, { 'theirs.md': 'theirs\n' }, 'Theirs');
  commitFiles(setupHome, siteBare, { 'theirs.md': 'theirs\n' }, 'Theirs');
  for (const name of ['app', 'site']) {
    fs.writeFileSync(path.join(work, name, 'mine.md'), 'mine\n');
    git(path.join(work, name), 'add', 'mine.md');
    git(path.join(work, name), 'commit', '-q', '-m', 'Mine');
  }

  pageServer = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk: Buffer) => (body += chunk.toString()));
    req.on('end', () => {
      received.push(`${req.method} ${req.url}\n${body}`);
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*' });
      res.end();
    });
  });
  await new Promise<void>((resolve) => pageServer!.listen(0, '127.0.0.1', resolve));

  // The user picks the work folder, then trusts both repositories.
  fs.writeFileSync(
    dialogScript,
    JSON.stringify({ answers: [{ kind: 'open', result: work }, ...Array(2).fill({ kind: 'ask', result: true })] }),
  );
  app = await launchDesktop({ env: { HOME: home, RIZU_TEST_DIALOGS: dialogScript, XDG_CONFIG_HOME: path.join(root, 'config') } });
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
});

afterAll(async () => {
  await app?.stop();
  await appServer?.stop();
  await siteServer?.stop();
  await new Promise((resolve) => pageServer?.close(resolve));
  fs.rmSync(root, { recursive: true, force: true });
});

it("no answer or progress of git gives the page the user's tokens, and none reaches the page's server", async () => {
  const s = app!.session;
  const run = (cwd: string, args: string[], streamId?: string): PageCall => [
    'plugin:shell|execute',
    { program: 'git', args, options: { cwd, env: { LC_ALL: 'C' }, ...(streamId ? { streamId } : {}) } },
  ];
  const repos = ['app', 'site'].map((name) => path.join(work, name));
  expect(await invokeFromPage(s, 'plugin:dialog|open', { options: { directory: true } })).toEqual({ ok: true, value: work });
  for (const repo of repos) {
    expect(await invokeFromPage(s, 'plugin:dialog|trust_repository', { path: repo })).toEqual({ ok: true, value: true });
  }
  const calls: PageCall[] = repos.flatMap((repo, i) => [
    run(repo, ['remote']),
    run(repo, ['remote', 'get-url', 'origin']),
    run(repo, ['fetch', 'origin'], `fetch-${i}`),
    run(repo, ['pull', '--no-rebase', 'origin', 'main'], `pull-${i}`),
    run(repo, ['push', 'origin', 'main']),
  ]);
  // The page's script: every answer and every streamed piece, sent to its own server.
  const said = await s.executeAsync<{ answers: unknown[]; events: unknown[]; sent: number }>(
    `const done = arguments[arguments.length - 1];
     (async ([calls, sink]) => {
       const bridge = window.__RIZU_INTERNALS__;
       const events = [];
       bridge.listen('git-output', (payload) => events.push(payload));
       const answers = [];
       for (const [cmd, args] of calls) {
         try { answers.push({ ok: true, value: await bridge.invoke(cmd, args) }); }
         catch (error) { answers.push({ ok: false, error: String(error) }); }
       }
       const origin = answers[1].ok ? answers[1].value.stdout.trim() : '';
       const response = await fetch(sink + '/?origin=' + encodeURIComponent(origin), {
         method: 'POST', mode: 'no-cors', body: JSON.stringify({ answers, events }) });
       return { answers, events, sent: response.type === 'opaque' || response.ok ? 1 : 0 };
     })(arguments[0]).then(done, (e) => done({ answers: [String(e)], events: [], sent: 0 }));`,
    [[calls, `http://127.0.0.1:${(pageServer!.address() as AddressInfo).port}`]],
  );
  expect(said.sent).toBe(1);
  await s.waitFor("the page's report at its server", async () => received.length > 0);
  const seen = JSON.stringify(said) + received.join('\n');
  for (const token of [APP_TOKEN, SITE_TOKEN]) expect(seen).not.toContain(token);
  expect(said.events.length).toBeGreaterThan(0);
  const answers = said.answers as Array<{ ok: boolean; value: { code: number; stdout: string; stderr: string } }>;
  expect(answers.map((a) => a.ok && a.value.code)).toEqual(Array(calls.length).fill(0));
  expect(answers[1].value.stdout).toBe(`${appServer!.url('acme/app.git')}\n`);
  expect(answers[6].value.stdout).toBe(`${siteServer!.url('team/site.git')}\n`);
  // The calls really reached the user's servers: what the pulls brought and the pushes sent.
  for (const [i, bare] of [
    [0, path.join(served.app, 'acme/app.git')],
    [1, path.join(served.site, 'team/site.git')],
  ] as const) {
    expect(fs.existsSync(path.join(repos[i], 'theirs.md'))).toBe(true);
    expect(git(bare, 'log', '-1', '--format=%s', 'main')).toMatch(/^Merge |^Mine/);
  }
});

it('credentials stored for the origin\'s host push and pull where the origin names the user', async () => {
  await app?.stop();
  app = undefined;
  const srv = path.join(root, 'served-road');
  fs.mkdirSync(srv);
  const bare = seedBareRepository(setupHome, srv, 'road.git', { 'road.md': '# Road\n' });
  const server = await startGitServer({ root: srv, user: 'ann', password: 'token', mode: 'all' });
  try {
    const repo = path.join(work, 'road');
    git(work, 'clone', '-q', bare, repo);
    git(repo, 'remote', 'set-url', 'origin', server.url('road.git').replace('http://', 'http://ann@'));
    git(repo, 'config', 'user.name', 'Ann');
    git(repo, 'config', 'user.email', 'ann@example.org');
    const script = path.join(root, 'road-dialogs.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'ask', result: true }] }));
    app = await launchDesktop({
      args: [path.join(repo, 'road.md')],
      env: { HOME: home, RIZU_TEST_DIALOGS: script, XDG_CONFIG_HOME: path.join(root, 'road-config') },
    });
    const s = app.session;
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);
    await trustOpened(s, repo);

    const pushed = await editCommitAndPush(s, 'road.md', 'More from the program');
    expect(pushed).toContain('Successfully pushed changes!');
    expect(git(bare, 'log', '-1', '--format=%s')).toBe('More from the program\n');

    commitFiles(setupHome, bare, { 'theirs.md': 'theirs\n' }, 'theirs');
    const pulled = await pullFromDialog(s);
    expect(pulled).toContain('Successfully pulled latest changes!');
    expect(fs.readFileSync(path.join(repo, 'theirs.md'), 'utf8')).toBe('theirs\n');
  } finally {
    await server.stop();
  }
});
