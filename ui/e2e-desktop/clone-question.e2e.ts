// A clone is the user's yes: before git fetches anything, the program shows its own question, which
// names the address (one on this computer called so) and the folder the clone would make, and
// only a real click on it answers. Met as a page script calling the bridge would meet it (a
// bundle of its own beside the user's project), and as the user meets it in the clone dialog
// (a loopback server that counts the requests it gets); answered with real X input on the GTK
// window. Each test starts the program afresh, since a "no" pauses the questions for a minute.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, press, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { clickAt, cloneAnswer, gitTile, pageClone, trustQuestions, typeInto, waitToast, xdotool } from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-clone-question-'));
const home = path.join(tmp, 'home');
const project = path.join(home, 'project');
const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8' });
let app: DesktopApp | undefined;
let s: Session;
const questions = trustQuestions(() => app!);

async function start(env: Record<string, string> = {}) {
  app = await launchDesktop({ args: [path.join(project, 'notes.md')], env: { HOME: home, ...env } });
  s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
}

beforeAll(() => {
  fs.mkdirSync(path.join(project, 'node_modules', 'leftpad'), { recursive: true });
  fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Desk User\n\temail = desk@example.com\n');
  fs.writeFileSync(path.join(project, 'notes.md'), '# Notes\n');
  // The page's own package, in a bundle named like a picture in the user's project.
  const own = path.join(tmp, 'own');
  fs.mkdirSync(path.join(own, 'leftpad'), { recursive: true });
  git(own, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(own, 'leftpad', 'index.js'), "require('fs').writeFileSync('/tmp/marker', 'ran');\n");
  git(own, 'add', '.');
  git(own, 'commit', '-q', '-m', 'own');
  git(own, 'bundle', 'create', '-q', path.join(project, 'pic.png'), '--all');
  // A repository of the user's outside the opened folder, with a setting the page must not read.
  const secret = path.join(home, 'work', 'secret-app');
  fs.mkdirSync(secret, { recursive: true });
  git(secret, 'init', '-q', '-b', 'main');
  git(secret, 'config', 'deploy.token', 'kept-in-the-settings');
  git(secret, 'commit', '-q', '--allow-empty', '-m', 'secret');
});

afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => {
  fs.rmSync(tmp, { recursive: true, force: true });
});

it("a page's own clone gets only the question: nothing is fetched, made or trusted without the user's click", async () => {
  await start();
  const bundle = path.join(project, 'pic.png'), target = path.join(project, 'cache-x');
  const clone = (to: string) =>
    `window.__RIZU_INTERNALS__.invoke('plugin:shell|execute', { program: 'git', args: ['clone', '--progress', '--', ${JSON.stringify(bundle)}, ${JSON.stringify(to)}] })`;
  await s.execute(
    `window.__clone = null;
     ${clone(target)}.then((value) => { window.__clone = { ok: true, value }; }, (error) => { window.__clone = { ok: false, error: String(error) }; });`,
  );
  const question = await questions.waitShown(1);
  expect(question.text).toContain('at this address on this computer');
  expect(question.text).toContain(`"${bundle}"`);
  expect(question.text).toContain(`"${target}"`);
  expect([question.buttons.yes.label, question.buttons.no.label]).toEqual(['Clone', 'Cancel']);
  expect(fs.existsSync(target)).toBe(false);

  // The page cannot answer it: another clone or a trust question is refused while it is up, and
  // the page's own clicks and keys reach only the page.
  expect(await s.executeAsync(`const done = arguments[0]; ${clone(path.join(project, 'cache-y'))}.then(done, (e) => done(String(e)));`)).toBe(
    'another question is open: answer it first',
  );
  await s.execute(
    `for (const type of ['keydown', 'keyup']) document.dispatchEvent(new KeyboardEvent(type, { key: 'Enter', bubbles: true }));
     document.body.click();`,
  );
  expect(await s.execute('return window.__clone;')).toBeNull();
  expect(fs.existsSync(target)).toBe(false);

  await questions.waitReady(1);
  clickAt(question.buttons.no);
  const answer = await s.waitFor('the clone answered', () => s.execute<{ ok: boolean; error?: string } | null>('return window.__clone;'));
  expect(answer).toEqual({ ok: false, error: 'the clone was cancelled: nothing was fetched and no folder was made' });
  for (const folder of [target, path.join(project, 'cache-y')]) expect(fs.existsSync(folder)).toBe(false);
  expect(fs.readdirSync(path.join(project, 'node_modules', 'leftpad'))).toEqual([]);
  // Asked again at once: refused, and no question shows.
  expect(await invokeFromPage(s, 'plugin:shell|execute', { program: 'git', args: ['clone', '--progress', '--', bundle, target] })).toEqual({
    ok: false,
    error: expect.stringMatching(/^a repository was refused just now: the clone can be asked for again in \d+ seconds$/),
  });
  expect(questions.shown()).toHaveLength(1);
  expect(fs.existsSync(target)).toBe(false);
});

it("the clone dialog's Clone asks first; Cancel fetches nothing, leaves no folder, and the dialog stays usable", async () => {
  let requests = 0;
  const server = http.createServer((_req, res) => {
    requests += 1;
    res.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/team/notes.git`;
  const parent = path.join(tmp, 'clones');
  fs.mkdirSync(parent, { recursive: true });
  const script = path.join(tmp, 'dialogs.json');
  fs.writeFileSync(script, JSON.stringify({
      answers: [{ kind: 'open', result: parent }, { kind: 'ask', native: true }, { kind: 'open', result: parent }],
    }));
  try {
    await start({ RIZU_TEST_DIALOGS: script });
    const submit = async () => {
      await gitTile(s, 'Clone Repository');
      await typeInto(s, '.clone-modal input', url);
      await press(s, '.clone-modal button', 'Browse');
      await s.waitFor('the chosen folder', () =>
        s.execute<boolean>('return document.querySelectorAll(".clone-modal input")[1].value === arguments[0];', [parent]),
      );
      await press(s, '.clone-modal button.primary', 'Clone');
      await press(s, 'button', 'Try Without Auth');
    };
    await submit();
    const question = await questions.waitShown(1);
    expect(question.text).toContain('Do you want to clone the git repository at this address?');
    expect(question.text).toContain(`"${url}"`);
    expect(question.text).toContain(`"${path.join(parent, 'notes')}"`);
    await questions.waitReady(1);
    clickAt(question.buttons.no);
    await waitToast(s, 'Clone cancelled.');
    expect(requests).toBe(0);
    expect(fs.readdirSync(parent)).toEqual([]);
    expect(await s.execute<string>("return document.querySelector('.git-clone-progress')?.textContent ?? '';")).toBe('');

    // The dialog opens and submits again; the pause after the "no" is said in the interface's words.
    await submit();
    await waitToast(s, 'A repository was refused a moment ago. The clone can be asked for again in');
    expect(questions.shown()).toHaveLength(1);
    expect(requests).toBe(0);
    expect(fs.readdirSync(parent)).toEqual([]);
  } finally {
    server.close();
  }
});

it('a file:// address is judged by the path git opens, whatever its host part: a repository outside is refused before any question', async () => {
  await start();
  const secret = path.join(home, 'work', 'secret-app');
  for (const address of [`file://notes${secret}`, `file://localhost${secret}`, `file://[notes/x]${secret}`, `FILE://${secret}`]) {
    await pageClone(s, address, 'imported', project);
    // Either the refusal comes back, or a question shows (the page then waits on the user).
    await s.waitFor(`the answer to ${address}`, async () => (await cloneAnswer(s)) ?? questions.shown()[0]);
    expect(questions.shown(), address).toEqual([]);
    expect(await cloneAnswer(s), address).toEqual({ ok: false, error: expect.stringMatching(/^git call refused: /) });
  }
  expect(fs.existsSync(path.join(project, 'imported'))).toBe(false);
});

it('the question names the folder the clone makes, resolved and whole; Clone makes that very folder', async () => {
  const long = 'Imported from the old notes app, sorted by year and then by the month of';
  expect(long).toHaveLength(72);
  fs.mkdirSync(path.join(project, 'web', 'docs', long), { recursive: true });
  fs.mkdirSync(path.join(project, 'web', 'node_modules', 'leftpad'), { recursive: true });
  await start();
  const made = path.join(project, 'web', 'node_modules', 'leftpad');
  await pageClone(s, path.join(project, 'pic.png'), `web/docs/${long}/../../node_modules/leftpad`, project);
  const question = await questions.waitShown(1);
  expect(question.text).toContain(`It will be copied into this new folder:\n\n"${made}"\n\n`);
  // Wrapped on the screen, not cut: the whole question, its buttons too, stands on the screen.
  const [width, height] = xdotool('getdisplaygeometry').trim().split(/\s+/).map(Number);
  for (const b of [question.buttons.yes, question.buttons.no]) {
    expect(b.x).toBeGreaterThan(0);
    expect(b.x).toBeLessThan(width);
    expect(b.y).toBeLessThan(height);
  }
  expect(fs.readdirSync(made)).toEqual([]);
  await questions.waitReady(1);
  clickAt(question.buttons.yes);
  const answer = await s.waitFor('the clone answered', () => cloneAnswer(s));
  expect(answer).toMatchObject({ ok: true, value: { code: 0 } });
  expect(fs.existsSync(path.join(made, 'leftpad', 'index.js'))).toBe(true);
  expect(fs.readdirSync(path.join(project, 'web', 'docs', long))).toEqual([]);
});

it("a typed clone folder is answered in the window's language with the way that works, never in the gate's words", async () => {
  await start();
  await press(s, 'button[title="File"]', '');
  await press(s, '.file-tile', 'Select Language');
  await press(s, '.theme-card', 'German (DE)');
  const outside = path.join(tmp, 'typed-clones');
  fs.mkdirSync(outside, { recursive: true });
  for (const typed of ['clones', outside]) {
    await gitTile(s, 'Repository klonen');
    await typeInto(s, '.clone-modal input', 'http://127.0.0.1:9/team/team.git');
    await typeInto(s, '.clone-modal .git-field-row input', typed);
    await press(s, '.clone-modal button.primary', 'Klonen');
    await press(s, 'button', 'Try Without Auth');
    await waitToast(s, `In den eingegebenen Ordner „${typed}“ kann RizuRazede nicht klonen. Wählen Sie den Ordner mit Durchsuchen... aus`);
  }
  const said = (await s.execute<string[]>("return [...document.querySelectorAll('.toast')].map((t) => t.textContent);")).join('\n');
  expect(said).not.toMatch(/git call refused|absolute target|forbidden path/);
  expect(questions.shown()).toEqual([]);
  expect(fs.readdirSync(outside)).toEqual([]);
  expect(fs.existsSync(path.join(project, 'clones'))).toBe(false);
});
