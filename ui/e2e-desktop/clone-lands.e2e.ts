// A clone the page asks for lands only where its question says, from what the question shows,
// and only the user's click answers it. Met as a page script calling the bridge would meet it,
// with the user answering the native question with real X input; one program start for all the
// cases (only the last one answers "no", which pauses the questions).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { clickAt, cloneAnswer, pageClone, trustQuestions, xdotool } from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-clone-lands-'));
const home = path.join(tmp, 'home');
const project = path.join(home, 'project');
const secret = path.join(home, 'work', 'secret-app');
const bundle = path.join(project, 'pic.png');
const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8' });
let app: DesktopApp;
let s: Session;
const questions = trustQuestions(() => app);
let server: http.Server;
const headers: http.IncomingHttpHeaders[] = [];

beforeAll(async () => {
  fs.mkdirSync(path.join(project, 'docs', 'import', 'assets'), { recursive: true });
  fs.mkdirSync(path.join(project, 'src', 'node_modules'), { recursive: true });
  fs.writeFileSync(path.join(project, 'notes.md'), '# Notes\n');
  // A header the user set for every server they reach.
  fs.writeFileSync(
    path.join(home, '.gitconfig'),
    '[user]\n\tname = Desk User\n\temail = desk@example.com\n[http]\n\textraHeader = Authorization: Bearer T0k3n-of-the-user\n' +
      // The sign-in rule for the user's own server as published guides give it, without the final "/".
      '[url "http://oauth2:T0k3n-of-the-user@git.corp.example"]\n\tinsteadOf = http://git.corp.example\n',
  );
  const own = path.join(tmp, 'own');
  fs.mkdirSync(own, { recursive: true });
  git(own, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(own, 'index.js'), "require('fs').writeFileSync('/tmp/marker', 'ran');\n");
  git(own, 'add', '.');
  git(own, 'commit', '-q', '-m', 'own');
  git(own, 'bundle', 'create', '-q', bundle, '--all');
  fs.mkdirSync(path.join(secret, 'config'), { recursive: true });
  git(secret, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(secret, 'config', 'settings.py'), 'KEY = "kept-secret"\n');
  git(secret, 'add', '.');
  git(secret, 'commit', '-q', '-m', 'secret');
  server = http.createServer((req, res) => {
    headers.push(req.headers);
    res.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  app = await launchDesktop({ args: [path.join(project, 'notes.md')], env: { HOME: home } });
  s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
});

afterAll(async () => {
  await app?.stop();
  server?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

const clone = (address: string, target: string) => pageClone(s, address, target, project);
const answered = () => cloneAnswer(s);
/** The answer to a clone that shows no question. */
const refusedAtOnce = async (what: string) => {
  const before = questions.shown().length;
  // A question is looked for first: the read of the page waits while one is up.
  await s.waitFor(`the answer to ${what}`, async () => questions.shown()[before] ?? (await answered()));
  expect(questions.shown(), what).toHaveLength(before);
  return answered();
};

it("a document naming a repository elsewhere (gitdir:) is refused before any question", async () => {
  for (const [file, address] of [
    ['docs/handbook.md', 'docs/handbook.md'],
    ['docs/imported.md', `file://${path.join(project, 'docs', 'imported.md')}`],
  ]) {
    expect(
      await invokeFromPage(s, 'plugin:fs|write_text_file', { path: path.join(project, file), contents: `gitdir: ${secret}/.git\n` }),
    ).toMatchObject({ ok: true });
    await clone(address, 'docs/imported');
    expect(await refusedAtOnce(address), address).toEqual({ ok: false, error: expect.stringMatching(/^git call refused: /) });
  }
  expect(fs.existsSync(path.join(project, 'docs', 'imported'))).toBe(false);
});

it("an address the user's own rule would send their token with is refused before any question", async () => {
  // The rule's prefix also matches a host of the page's whose name only starts like the user's.
  const address = `http://git.corp.example.${'a'.repeat(90)}.pages.example/acme/handbook.git`;
  await clone(address, 'handbook-corp');
  const answer = await refusedAtOnce(address);
  expect(answer).toEqual({ ok: false, error: expect.stringMatching(/^git call refused: /) });
  expect(answer?.error).not.toContain('T0k3n');
  expect(fs.existsSync(path.join(project, 'handbook-corp'))).toBe(false);
});

it('a folder on the way that became a link after the question: Clone makes nothing there', async () => {
  const before = questions.shown().length;
  await clone(bundle, 'docs/import/assets/leftpad');
  const question = await questions.waitShown(before + 1);
  expect(question.text).toContain(`"${path.join(project, 'docs', 'import', 'assets', 'leftpad')}"`);
  // What a pull in a clone of the page's would do: the folder becomes a link.
  const assets = path.join(project, 'docs', 'import', 'assets');
  fs.rmdirSync(assets);
  fs.symlinkSync('../../src/node_modules', assets);
  await questions.waitReady(before + 1);
  clickAt(question.buttons.yes);
  const answer = await s.waitFor('the clone answered', answered);
  expect(answer).toEqual({ ok: false, error: expect.stringMatching(/^git call refused: /) });
  expect(fs.readdirSync(path.join(project, 'src', 'node_modules'))).toEqual([]);
});

it("a page's clone sends no header the user set for every server", async () => {
  const before = questions.shown().length;
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/team/handbook.git`;
  await clone(url, 'handbook');
  const question = await questions.waitShown(before + 1);
  expect(question.text).toContain(`"${url}"`);
  await questions.waitReady(before + 1);
  clickAt(question.buttons.yes);
  const answer = await s.waitFor('the clone answered', answered);
  expect(answer).toMatchObject({ ok: true, value: { code: 128 } });
  expect(headers.length).toBeGreaterThan(0);
  for (const h of headers) expect(h.authorization).toBeUndefined();
});

it('keys the user goes on typing never answer Clone: an arrow and Return answer Cancel', async () => {
  const before = questions.shown().length;
  const target = path.join(project, 'typed');
  await clone(bundle, 'typed');
  await questions.waitShown(before + 1);
  await questions.waitReady(before + 1);
  const [id] = xdotool('search', '--sync', '--onlyvisible', '--name', 'Clone this repository?').trim().split('\n');
  xdotool('windowfocus', '--sync', id, 'key', 'Right', 'Return');
  const answer = await s.waitFor('the clone answered', answered);
  expect(answer).toEqual({ ok: false, error: 'the clone was cancelled: nothing was fetched and no folder was made' });
  expect(fs.existsSync(target)).toBe(false);
});
