// A repository made elsewhere (one commit: README.md at its top, a document below it), reached
// the ways a user reaches a document: the program started on it, File → Open two folders down,
// and a notes library in a folder of it linked alone. The page reaches only the document's own
// folder, yet "Not trusted" asks about the repository, naming its top; after Trust clicked with
// real X input, git works from the document's folder: the status with its branch, Save & Stage,
// Commit (landing at the top) and View History. "Don't Trust" leaves everything refused, and its
// notice says when the question can be asked again.
//
// The file and folder dialogs are answered by the test hook's script; the trust question is the
// program's own window, clicked with xdotool.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { editorText, invokeFromPage, launchDesktop, press, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import {
  addLibrary,
  clickAt,
  clickInPage,
  editAndCommit,
  gitTile,
  indicator,
  toasts,
  trustQuestions,
  waitToast,
} from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-trust-anywhere-')));
const home = path.join(tmp, 'home');
fs.mkdirSync(home);
fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Desk User\n\temail = desk@example.com\n');
const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8' });

let app: DesktopApp | undefined;
const questions = trustQuestions(() => app!);
afterEach(async () => {
  await app?.stop();
  app = undefined;
});
afterAll(() => fs.rmSync(tmp, { recursive: true, force: true }));

/** `project/` made outside the program: README.md at its top and `doc` below it, one commit. */
function madeElsewhere(name: string, doc: string): string {
  const project = path.join(tmp, name, 'project');
  fs.mkdirSync(path.dirname(path.join(project, doc)), { recursive: true });
  git(path.join(tmp, name), 'init', '-q', '-b', 'main', 'project');
  fs.writeFileSync(path.join(project, 'README.md'), '# Project\n');
  fs.writeFileSync(path.join(project, doc), '# Guide\n');
  git(project, 'add', '.');
  git(project, 'commit', '-q', '-m', 'first');
  return project;
}

interface Road {
  road: string;
  /** The document, from the top. */
  doc: string;
  /** Program arguments, and what the file dialogs answer before the trust question. */
  start: (project: string) => { args: string[]; answers: object[] };
  /** The user's steps to the document once the page is there. */
  open: (s: Session) => Promise<void>;
}

const ROADS: Road[] = [
  { road: 'started on it from the command line', doc: 'docs/guide.md', start: (p) => ({ args: [path.join(p, 'docs/guide.md')], answers: [] }), open: async () => {} },
  {
    road: 'opened through File → Open two folders down',
    doc: 'docs/guides/guide.md',
    start: (p) => ({ args: [], answers: [{ kind: 'open', result: path.join(p, 'docs/guides/guide.md') }] }),
    open: async (s) => {
      await press(s, '.menubar button', 'File');
      await press(s, '.file-tile', 'Open Markdown');
    },
  },
  {
    road: 'a note of a library linked alone in project/notes',
    doc: 'notes/guide.md',
    start: (p) => ({ args: [], answers: [{ kind: 'open', result: path.join(p, 'notes') }] }),
    open: async (s) => {
      await addLibrary(s);
      await press(s, '.rorodivoz-note', 'guide');
    },
  },
];

/** The program with the document of `road` open in `project`; the trust question is the real one. */
async function openOn(road: Road, project: string): Promise<Session> {
  const { args, answers } = road.start(project);
  const script = path.join(project, '..', 'dialogs.json');
  fs.writeFileSync(script, JSON.stringify({ answers: [...answers, { kind: 'ask', native: true }] }));
  app = await launchDesktop({ args, env: { HOME: home, RIZU_TEST_DIALOGS: script } });
  const s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
  await road.open(s);
  await s.waitFor('the document', async () => (await editorText(s)).startsWith('# Guide'));
  await s.waitFor('"Not trusted" beside KevoGit', async () => (await indicator(s)) === 'Not trusted');
  return s;
}

/** A real click on "Not trusted"; the question names the top and takes input. */
async function askTrust(s: Session, project: string) {
  await clickInPage(s, '.git-status-trust', 'Not trusted');
  const question = await questions.waitShown(1);
  expect(question.text.split('\n\n')[1]).toBe(`"${project}"`);
  await questions.waitReady(1);
  return question;
}

const pageGit = (s: Session, cwd: string, args: string[]) =>
  invokeFromPage(s, 'plugin:shell|execute', { program: 'git', args, options: { cwd } });

describe('trust and git from wherever the document lies', () => {
  it.each(ROADS)('$road: Trust, then status, Save & Stage, Commit and History work from its folder', async (road) => {
    const project = madeElsewhere(road.road.split(' ')[0] + '-' + ROADS.indexOf(road), road.doc);
    const s = await openOn(road, project);
    // The page reaches the document's folder only: the top stays out of its reach.
    expect(await invokeFromPage(s, 'plugin:fs|read_text_file', { path: path.join(project, 'README.md') })).toMatchObject({ ok: false });

    const question = await askTrust(s, project);
    clickAt(question.buttons.yes);
    await waitToast(s, `Repository trusted: ${project}`);
    await s.waitFor('the status with its branch', async () => /^main (Up to date|\d+ files? modified)$/.test(await indicator(s)));

    await editAndCommit(s, path.basename(road.doc), 'Edit from below');
    expect(git(project, 'log', '-1', '--format=%s', '--name-only')).toBe(`Edit from below\n\n${road.doc}\n`);
    expect(git(project, 'show', `HEAD:${road.doc}`)).toContain('More');

    await gitTile(s, 'View History');
    await s.waitFor('the history', () => s.execute<boolean>("return !!document.querySelector('.git-history-modal')"));
    const history = await s.execute<string>("return document.querySelector('.git-history-modal').textContent");
    expect(history).toContain(`Repository: ${project}`);
    expect(history).toMatch(/Edit from below[\s\S]*first/);
  });

  it('"Don\'t Trust" leaves everything refused, and its notice says when the question can be asked again', async () => {
    const road = ROADS[2];
    const project = madeElsewhere('refused', road.doc);
    const s = await openOn(road, project);
    const question = await askTrust(s, project);
    clickAt(question.buttons.no);
    await waitToast(s, 'The repository stays untrusted: git runs nothing in it. The trust question can be asked again only after a minute.');
    expect(await indicator(s)).toBe('Not trusted');
    await gitTile(s, 'View History');
    await waitToast(s, `The repository ${project} is not trusted`);
    expect(await s.execute<boolean>("return !!document.querySelector('.git-history-modal')")).toBe(false);
    const refusal = `git call refused: the repository "${project}" is not trusted: git runs nothing in it until you trust it`;
    expect(await pageGit(s, path.join(project, 'notes'), ['status', '--porcelain'])).toEqual({ ok: false, error: refusal });
    expect(questions.shown()).toHaveLength(1);
    expect((await toasts(s)).join('\n')).not.toContain('Repository trusted');
    expect(git(project, 'log', '--format=%s')).toBe('first\n');
  });
});
