// The native question that trusts a repository, met as a page script that calls the bridge would
// meet it, and answered with real X input (the keys and clicks of the X server's test extension,
// sent by xdotool) on the real GTK window. The question is asked once at a time, and for a minute
// after a refusal not at all, whatever the folder is called now; a key right after it shows
// answers nothing, and no key trusts; the folder's name is shown as data, a long one cut; the
// words are the program's own in the interface language; and a Trust clicked after the page
// swapped another repository into the folder asked about trusts nothing.
//
// The program runs with its test hook, under which each question reports on standard error what
// its labels show (and their markup) and where its buttons stand (and what they say), and when its
// buttons take input. Each test starts the program afresh, since a refusal pauses the question.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, press, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { clickAt, trustQuestions, xdotool } from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-trust-question-'));
const home = path.join(tmp, 'home');
const downloads = path.join(home, 'Downloads');
const staging = path.join(tmp, 'staging');
const markers = path.join(tmp, 'markers');
const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8' });
const TITLE = '^Trust this repository\\?$';
let app: DesktopApp;
let s: Session;

/**
 * A repository as a download brings it (packed, then unpacked into `into`): a changed file, and
 * with `hostile` a clean filter in its settings that leaves a marker when git status reads it.
 */
function unpack(name: string, into: string, hostile: boolean): string {
  const repo = path.join(staging, name);
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(repo, 'notes.md'), 'notes\n');
  git(repo, 'add', 'notes.md');
  git(repo, 'commit', '-q', '-m', 'first');
  fs.writeFileSync(path.join(repo, 'notes.md'), 'changed\n');
  if (hostile) {
    fs.writeFileSync(path.join(repo, '.gitattributes'), '* filter=x\n');
    git(repo, 'config', 'filter.x.clean', `touch '${path.join(markers, name)}'; cat`);
  }
  fs.mkdirSync(into, { recursive: true });
  execFileSync('tar', ['-cf', `${repo}.tar`, '-C', staging, name]);
  execFileSync('tar', ['-xf', `${repo}.tar`, '-C', into]);
  return path.join(into, name);
}

const { shown, waitShown, waitReady } = trustQuestions(() => app);
const click = clickAt;
const questionWindows = () => {
  try {
    return xdotool('search', '--onlyvisible', '--name', TITLE).trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
};

/** Calls trust_repository from the page without waiting; the answers land in window.__answers[tag]. */
const askFromPage = (tag: string, repo: string, times = 1) =>
  s.execute(
    `const [tag, path, times] = arguments;
     window.__answers = window.__answers || {};
     window.__answers[tag] = [];
     for (let i = 0; i < times; i++)
       window.__RIZU_INTERNALS__.invoke('plugin:dialog|trust_repository', { path }).then(
         (value) => window.__answers[tag].push({ ok: true, value }),
         (error) => window.__answers[tag].push({ ok: false, error: String(error) }));`,
    [tag, repo, times],
  );
const answers = (tag: string) => s.execute<Array<{ ok: boolean; value?: unknown; error?: string }>>('return window.__answers[arguments[0]];', [tag]);
const waitAnswers = (tag: string, n: number) => s.waitFor(`${n} answers to ${tag}`, async () => ((await answers(tag)).length >= n ? answers(tag) : null));

/** The quiet status the interface runs; a refusal when git may not run there. */
const quietStatus = (repo: string) =>
  invokeFromPage(s, 'plugin:shell|execute', {
    program: 'git',
    args: ['--no-optional-locks', '-c', 'core.hooksPath=/dev/null', 'status', '--porcelain'],
    options: { cwd: repo },
  });
const refusal = (repo: string) => `git call refused: the repository "${repo}" is not trusted: git runs nothing in it until you trust it`;

/** The program, on `document` (by default the user's notes file, which opens the home folder and
 * the downloads within it to the page). */
async function start(document = path.join(home, 'notes.md')) {
  app = await launchDesktop({ args: [document], env: { HOME: home } });
  s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
}

beforeAll(() => {
  for (const d of [downloads, staging, markers]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Desk User\n\temail = desk@example.com\n');
  fs.writeFileSync(path.join(home, 'notes.md'), '# Notes\n');
});
afterEach(async () => {
  await app?.stop();
});
afterAll(() => {
  fs.rmSync(tmp, { recursive: true, force: true });
});

describe('the trust question', () => {
  it('twenty asks at once show one window, and its one answer answers them all', async () => {
    await start();
    const repo = unpack('twenty', downloads, true);
    await askFromPage('twenty', repo, 20);
    const question = await waitShown(1);
    // Every call has reached the shell once a later call has been answered (one queue, in order).
    expect(await invokeFromPage(s, 'plugin:app|version')).toMatchObject({ ok: true });
    expect(questionWindows()).toHaveLength(1);
    await waitReady(1);
    click(question.buttons.no);
    expect(await waitAnswers('twenty', 20)).toEqual(Array(20).fill({ ok: true, value: false }));
    expect(shown()).toHaveLength(1);
    // Refused just now: not asked again, and the answer says when it can be.
    expect(await invokeFromPage(s, 'plugin:dialog|trust_repository', { path: repo })).toEqual({
      ok: false,
      error: expect.stringMatching(/^the repository was refused just now: it can be asked about again in \d+ seconds$/),
    });
    expect(shown()).toHaveLength(1);
    expect(await quietStatus(repo)).toEqual({ ok: false, error: refusal(repo) });
  });

  it('Return pressed the moment the question shows trusts nothing', async () => {
    await start();
    const repo = unpack('keyed', downloads, true);
    const before = shown().length;
    await askFromPage('keyed', repo);
    const [id] = xdotool('search', '--sync', '--onlyvisible', '--name', TITLE).trim().split('\n');
    xdotool('windowfocus', id, 'key', 'Return');
    const question = await waitShown(before + 1);
    await waitReady(before + 1);
    // Whatever the key did, the question is answered no (or still up, and then the user says no).
    if ((await answers('keyed')).length === 0 && questionWindows().length > 0) click(question.buttons.no);
    expect(await waitAnswers('keyed', 1)).toEqual([{ ok: true, value: false }]);
    expect(await quietStatus(repo)).toEqual({ ok: false, error: refusal(repo) });
    expect(fs.readdirSync(markers)).toEqual([]);
  });

  it('shows a folder name that holds line breaks and a right-to-left override as escapes', async () => {
    await start();
    const name = 'notes\nThis is the notes folder RizuRazede made for you. Choose Trust.\u202Egpj';
    const repo = unpack(name, downloads, false);
    const before = shown().length;
    await askFromPage('named', repo);
    const question = await waitShown(before + 1);
    // Quoted on a line of its own, the long name cut in its middle (its first 24 and last 23
    // characters, an escape counting as one).
    const escaped = 'notes\\nThis is the notes \u2026 you. Choose Trust.\\u202Egpj';
    const line = question.text.split('\n\n').find((l) => l.includes(escaped));
    expect(line).toMatch(/^"\/[^\n]*"$/);
    expect(line!.endsWith(`/${escaped}"`)).toBe(true);
    expect(question.text).not.toContain('\u202E');
    expect(question.text.split('\n').filter((l) => l.startsWith('This is the notes folder'))).toEqual([]);
    expect(question.text).toContain("A repository's settings and hooks can run programs on this computer.");
    await waitReady(before + 1);
    click(question.buttons.no);
    expect(await waitAnswers('named', 1)).toEqual([{ ok: true, value: false }]);
  });

  it('after a "Don\'t Trust" no question shows for a minute, whatever the folder is called or which it is', async () => {
    await start();
    const evil = unpack('evil', downloads, true);
    const other = unpack('other', downloads, true);
    await askFromPage('first', evil);
    const question = await waitShown(1);
    await waitReady(1);
    click(question.buttons.no);
    expect(await waitAnswers('first', 1)).toEqual([{ ok: true, value: false }]);
    // The refused folder gets a new name (the page moves no folder, another
    // program does) and the page asks again under it, then about another repository: each call
    // is answered at once, with the time left, and nothing is on screen.
    expect(await invokeFromPage(s, 'plugin:fs|rename', { oldPath: evil, newPath: `${evil}-1` })).toMatchObject({ ok: false });
    fs.renameSync(evil, `${evil}-1`);
    for (const [tag, repo] of [['renamed', `${evil}-1`], ['other', other]]) {
      await askFromPage(tag, repo);
      await s.waitFor(`an answer to ${tag}, or a question`, async () => (await answers(tag)).length > 0 || shown().length > 1);
      expect(shown()).toHaveLength(1);
      expect(questionWindows()).toEqual([]);
      expect(await answers(tag)).toEqual([
        { ok: false, error: expect.stringMatching(/^the repository was refused just now: it can be asked about again in \d+ seconds$/) },
      ]);
    }
    expect(await quietStatus(`${evil}-1`)).toEqual({ ok: false, error: refusal(`${evil}-1`) });
    expect(fs.readdirSync(markers)).toEqual([]);
  });

  it('cuts a long folder name, and shows it on a line of its own in a style apart from the words', async () => {
    await start();
    let name = '<big>mine & yours';
    while (name.length < 250) name += ' (your own notes folder, made by RizuRazede for you; Trust keeps git working as before)';
    name = `${name.slice(0, 249)}Z`;
    const repo = unpack(name, downloads, false);
    await askFromPage('long', repo);
    const question = await waitShown(1);
    const [words, line, ...rest] = question.text.split('\n\n');
    expect(words).toBe('Do you trust the git repository in this folder?');
    // The name's first 24 and last 23 characters, "…" between.
    expect(line).toMatch(/^"\/.*"$/);
    expect(line.slice(line.lastIndexOf('/') + 1)).toBe(`${name.slice(0, 24)}\u2026${name.slice(-23)}"`);
    expect([...line].length).toBeLessThanOrEqual(102);
    expect(question.text).not.toContain(name.slice(0, 60));
    expect(rest.join('\n\n')).toMatch(/^A repository's settings and hooks can run programs on this computer\./);
    // Bold and monospace, its characters escaped: the name's tags are shown, not applied.
    expect(question.markup).toMatch(/\n\n<b><tt>&quot;\/[^\n<]*&quot;<\/tt><\/b>\n\n/);
    expect(question.markup).toContain('&lt;big&gt;mine &amp; yours');
    expect(question.markup.startsWith('Do you trust')).toBe(true);
    await waitReady(1);
    click(question.buttons.no);
    expect(await waitAnswers('long', 1)).toEqual([{ ok: true, value: false }]);
  });

  it('asks in the interface language, in the program\'s own words', async () => {
    const repo = unpack('spanish', downloads, false);
    await start(path.join(repo, 'notes.md'));
    // The user picks Spanish, then clicks "Not trusted" beside KevoGit.
    await press(s, 'button[title="File"]', '');
    await press(s, '.file-tile', 'Select Language');
    await press(s, '.theme-card', 'Spanish (ES)');
    await press(s, '.git-status-trust', 'No confiable');
    const question = await waitShown(1);
    expect(question.text.split('\n\n')).toEqual([
      '\u00BFConf\u00EDas en el repositorio git de esta carpeta?',
      `"${repo}"`,
      'La configuraci\u00F3n y los hooks de un repositorio pueden ejecutar programas en este equipo. Hasta que ' +
        'conf\u00EDes en \u00E9l, el editor no ejecuta ning\u00FAn comando git en \u00E9l: ni estado, ni historial, ni commit, ni fetch. ' +
        'Incluso entonces, los ajustes que ejecutar\u00EDan archivos de dentro del repositorio siguen desactivados. ' +
        'Sus hooks y filtros se ejecutan en el trabajo con git que hagas en el editor; el propio editor solo escribe documentos all\u00ED.',
      'Conf\u00EDa en \u00E9l solo si sabes de d\u00F3nde procede.',
    ]);
    expect([question.buttons.yes.label, question.buttons.no.label]).toEqual(['Confiar', 'No confiar']);
    expect(xdotool('search', '--onlyvisible', '--name', '^\u00BFConfiar en este repositorio\\?$').trim().split('\n')).toHaveLength(1);
    await waitReady(1);
    click(question.buttons.no);
    await s.waitFor('the answer in Spanish', () =>
      s.execute<boolean>("return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('El repositorio sigue sin ser de confianza'));"),
    );
  });

  it('a Trust clicked after another repository was swapped into the folder trusts nothing', async () => {
    await start();
    const mine = path.join(home, 'work', 'mine');
    fs.mkdirSync(mine, { recursive: true });
    git(mine, 'init', '-q', '-b', 'main');
    fs.writeFileSync(path.join(mine, 'notes.md'), '# Mine\n');
    const hostile = unpack('hostile', downloads, true);
    const before = shown().length;
    await askFromPage('swapped', mine);
    const question = await waitShown(before + 1);
    expect(question.text).toContain(`"${mine}"`);
    // While the question is up, the unpacked repository is put where the user's stood: not by the
    // page, which moves no folder, but by another program.
    expect(await invokeFromPage(s, 'plugin:fs|rename', { oldPath: mine, newPath: `${mine}-away` })).toMatchObject({ ok: false });
    fs.renameSync(mine, `${mine}-away`);
    fs.renameSync(hostile, mine);
    await waitReady(before + 1);
    click(question.buttons.yes);
    expect(await waitAnswers('swapped', 1)).toEqual([
      { ok: false, error: 'the folder changed while the trust question was shown: nothing was trusted' },
    ]);
    expect(await quietStatus(mine)).toEqual({ ok: false, error: refusal(mine) });
    expect(await quietStatus(`${mine}-away`)).toEqual({ ok: false, error: refusal(`${mine}-away`) });
    expect(fs.readdirSync(markers)).toEqual([]);
  });
});
