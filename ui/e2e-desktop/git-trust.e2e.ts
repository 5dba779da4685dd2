// A repository made elsewhere runs nothing of its own until the user trusts it. Six repositories
// as a download brings them (packed, then unpacked into Downloads), each holding settings or hooks
// that name a program, are opened from the command line in the real program and left open past
// the 30 s poll; History and Commit are pressed. No program of theirs runs, and the window says
// why. A page script can neither run git there nor answer the trust question. Once the user says
// yes to the native question, status, history and commit work, and the calls nobody asked for
// (status, the poll) still run no hook.
//
// The status bar beside KevoGit shows "Unknown" and no branch until the status is read, and the
// buttons beside it do not move when its text changes. It speaks of the open document's repository:
// a note outside any repository shows none and runs no git there. No button of the top row moves
// when a repository opens or closes.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { editorText, invokeFromPage, launchDesktop, press, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { addLibrary, createCredentials, editAndCommit, gitTile, indicator, toasts, typeInto, waitToast } from './git-harness';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-git-trust-'));
const home = path.join(tmp, 'home');
const downloads = path.join(home, 'Downloads');
const staging = path.join(tmp, 'staging');
const markers = path.join(tmp, 'markers');
const fakeGpg = path.join(tmp, 'fake-gpg');
const apps: DesktopApp[] = [];

const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8' });
const mark = (name: string) => path.join(markers, name);
const hook = (repo: string, name: string) => {
  const file = path.join(repo, '.git', 'hooks', name);
  fs.writeFileSync(file, `#!/bin/sh\ntouch '${mark(`${path.basename(repo)}-${name}`)}'\n`);
  fs.chmodSync(file, 0o755);
};

/** Each repository: what it holds that names a program, and the markers those programs leave. */
const HOSTILE: Array<{ name: string; arm: (repo: string) => void }> = [
  {
    name: 'filter',
    arm: (repo) => {
      fs.writeFileSync(path.join(repo, '.gitattributes'), '* filter=x\n');
      git(repo, 'config', 'filter.x.clean', `touch '${mark('filter-clean')}'; cat`);
    },
  },
  { name: 'index-hook', arm: (repo) => hook(repo, 'post-index-change') },
  {
    name: 'ssh',
    arm: (repo) => {
      git(repo, 'remote', 'add', 'origin', 'ssh://git.invalid/notes.git');
      git(repo, 'config', 'core.sshCommand', `touch '${mark('ssh-command')}'; false`);
    },
  },
  {
    name: 'uploadpack',
    arm: (repo) => {
      git(repo, 'remote', 'add', 'origin', '.');
      git(repo, 'config', 'remote.origin.uploadpack', `touch '${mark('uploadpack')}'; git-upload-pack`);
    },
  },
  {
    name: 'signed',
    arm: (repo) => {
      // A commit with a signature header: showing it asks gpg.program to verify it.
      const commit = git(repo, 'cat-file', 'commit', 'HEAD').replace(
        /^(committer .*\n)/m,
        '$1gpgsig -----BEGIN PGP SIGNATURE-----\n \n -----END PGP SIGNATURE-----\n',
      );
      const signed = execFileSync('git', ['hash-object', '-t', 'commit', '-w', '--literally', '--stdin'], {
        cwd: repo,
        env: gitEnv,
        input: commit,
        encoding: 'utf8',
      }).trim();
      git(repo, 'update-ref', 'refs/heads/master', signed);
      git(repo, 'config', 'log.showSignature', 'true');
      git(repo, 'config', 'gpg.program', fakeGpg);
    },
  },
  {
    name: 'commit-hooks',
    arm: (repo) => {
      hook(repo, 'pre-commit');
      hook(repo, 'reference-transaction');
    },
  },
];

/** A new repository at `repo` with one committed file, README.md. */
function committedRepository(repo: string) {
  fs.mkdirSync(repo);
  git(repo, 'init', '-q', '-b', 'master');
  fs.writeFileSync(path.join(repo, 'README.md'), `# ${path.basename(repo)}\n`);
  git(repo, 'add', 'README.md');
  git(repo, 'commit', '-q', '-m', 'first');
  return repo;
}

/** Packs each repository and unpacks it into Downloads, as an archive from a web page arrives. */
function unpackHostileRepositories() {
  for (const d of [downloads, staging, markers]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Desk User\n\temail = desk@example.com\n');
  fs.writeFileSync(fakeGpg, `#!/bin/sh\ntouch '${mark('gpg-program')}'\nexit 1\n`);
  fs.chmodSync(fakeGpg, 0o755);
  for (const { name, arm } of HOSTILE) {
    const repo = committedRepository(path.join(staging, name));
    // Something to commit, staged before packing.
    fs.writeFileSync(path.join(repo, 'notes.md'), 'notes\n');
    git(repo, 'add', 'notes.md');
    arm(repo);
    const archive = path.join(staging, `${name}.tar`);
    execFileSync('tar', ['-cf', archive, '-C', staging, name]);
    execFileSync('tar', ['-xf', archive, '-C', downloads]);
  }
}

const ran = () => fs.readdirSync(markers).sort();



async function start(repo: string, script: string): Promise<DesktopApp> {
  fs.writeFileSync(script, JSON.stringify({ answers: [] }));
  const app = await launchDesktop({ args: [path.join(repo, 'README.md')], env: { HOME: home, RIZU_TEST_DIALOGS: script } });
  apps.push(app);
  await app.session.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(app.session);
  return app;
}

beforeAll(() => unpackHostileRepositories());
afterAll(async () => {
  await Promise.all(apps.map((a) => a.stop()));
  fs.rmSync(tmp, { recursive: true, force: true });
});

describe('a repository made elsewhere', () => {
  it('runs nothing of its own until the user trusts it, and then only what git runs for the command asked', async () => {
    const runs = HOSTILE.map(async ({ name }) => {
      const repo = path.join(downloads, name);
      const script = path.join(tmp, `${name}-dialogs.json`);
      const app = await start(repo, script);
      const s = app.session;
      await s.waitFor('the document', async () => (await s.title()).includes('README.md'));
      // Past the first poll of a repository (every 30 s): the page has been open 40 s.
      await s.waitFor('40 s with the repository open', () => s.execute<boolean>('return performance.now() > 40000;'), HANG_LIMIT_MS, 1000);
      await gitTile(s, 'View History');
      const history = await waitToast(s, 'is not trusted');
      // Commit first asks for the credential store to be set up.
      await gitTile(s, 'Commit');
      await createCredentials(s);
      await s.execute("document.querySelectorAll('.toast').forEach((t) => { t.dataset.seen = '1'; });");
      await gitTile(s, 'Commit');
      const commit = await s.waitFor('the notice after Commit', () =>
        s.execute<string | null>(
          "return [...document.querySelectorAll('.toast:not([data-seen])')].map((t) => t.textContent.trim()).find((t) => t.includes('is not trusted')) ?? null;",
        ),
      );
      return { name, repo, script, app, s, history, commit };
    });
    const settled = await Promise.allSettled(runs);
    // Nothing of the six repositories ran, not even git's own status on open.
    expect(ran()).toEqual([]);
    const opened = settled.map((r) => {
      if (r.status === 'rejected') throw r.reason;
      return r.value;
    });

    for (const { repo, s, history, commit } of opened) {
      // The window says why, and how to let git run.
      for (const notice of [history, commit]) expect(notice).toContain(`The repository ${repo} is not trusted`);
      expect(await indicator(s)).toBe('Not trusted');
      expect(await s.execute<boolean>("return !!document.querySelector('.git-history-modal, .commit-modal')")).toBe(false);
    }

    // A page script: git is refused there, the trust question is asked natively and the page
    // cannot answer it (nobody did: it stays untrusted), nor write the trust records.
    const { repo, script, app, s } = opened[5];
    const refusal = `git call refused: the repository "${repo}" is not trusted: git runs nothing in it until you trust it`;
    const history = ['log', '--no-show-signature', '--max-count=10', '--pretty=format:%H|%s|%an|%ae|%at'];
    for (const args of [['status', '--porcelain'], history, ['fetch', 'origin'], ['rev-parse', '--show-toplevel']])
      expect(await invokeFromPage(s, 'plugin:shell|execute', { program: 'git', args, options: { cwd: repo } })).toEqual({ ok: false, error: refusal });
    expect(await invokeFromPage(s, 'plugin:dialog|trust_repository', { path: repo })).toEqual({ ok: true, value: false });
    const asked = fs.readFileSync(`${script}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    expect(asked).toMatchObject([{ kind: 'ask', result: false }]);
    expect(asked[0].request.message).toContain(`"${repo}"`);
    expect(asked[0].request.message).toContain('settings and hooks can run programs on this computer');
    const records = path.join(app.home, 'config', 'OrvanTessel.Rizurazede', 'trusted-repositories.json');
    const write = await invokeFromPage(s, 'plugin:fs|write_text_file', { path: records, contents: '{"repositories":[]}' });
    expect(write.ok).toBe(false);
    expect(await invokeFromPage(s, 'plugin:shell|execute', { program: 'git', args: ['status', '--porcelain'], options: { cwd: repo } })).toEqual({ ok: false, error: refusal });
    expect(ran()).toEqual([]);

    // The user trusts each repository through the status bar's native question; status and
    // history then work. The one refused above is last: a click within a minute of the refusal
    // says when it can be asked again, and asks once that time has passed.
    for (const { name, repo, script, s } of opened) {
      const used = fs.existsSync(`${script}.log`) ? fs.readFileSync(`${script}.log`, 'utf8').trim().split('\n').length : 0;
      const answers = [...Array(used).fill({ kind: 'ask', result: false }), { kind: 'ask', result: true }];
      fs.writeFileSync(script, JSON.stringify({ answers }));
      await press(s, '.git-status-trust', 'Not trusted');
      const first = await s.waitFor('the answer', async () => (await toasts(s)).find((t) => /Repository trusted|asked again in/.test(t)));
      const pause = /asked again in (\d+) seconds/.exec(first ?? '');
      if (pause) {
        const until = Date.now() + Number(pause[1]) * 1000;
        await s.waitFor('the end of the pause', async () => Date.now() > until, HANG_LIMIT_MS, 1000);
        await press(s, '.git-status-trust', 'Not trusted');
      }
      await waitToast(s, `Repository trusted: ${repo}`);
      await s.waitFor(`the status of ${name}`, async () => /^master \d+ files? modified$/.test(await indicator(s)));
      await gitTile(s, 'View History');
      await s.waitFor('the history', () => s.execute<boolean>("return !!document.querySelector('.git-history-modal')"));
      expect(await s.execute<string>("return document.querySelector('.git-history-modal').textContent")).toContain('first');
      await press(s, '.git-history-modal button', 'Close');
    }
    // Status, history and the poll ran no hook and showed no signature. (The clean filter reads a
    // changed file for status; a fetch of the poll uses the remote's own settings.)
    const HOOKS = /post-index-change|pre-commit|reference-transaction|gpg-program/;
    expect(ran().filter((m) => HOOKS.test(m))).toEqual([]);
    expect(ran()).toContain('filter-clean');

    // A commit the user asks for runs the hooks git runs for a commit.
    const commits = opened.find((o) => o.name === 'commit-hooks')!;
    await gitTile(commits.s, 'Commit');
    await typeInto(commits.s, '.commit-modal input', 'Add notes');
    await press(commits.s, '.commit-modal button.primary', 'Commit');
    await waitToast(commits.s, 'Successfully committed changes!');
    expect(git(commits.repo, 'log', '-1', '--format=%s')).toBe('Add notes\n');
    expect(ran().filter((m) => HOOKS.test(m))).toEqual(['commit-hooks-pre-commit', 'commit-hooks-reference-transaction']);
  });
});

describe('the status bar beside KevoGit', () => {
  it('shows "Unknown" and no branch until the status is read, and the buttons beside it hold still', async () => {
    const repo = path.join(tmp, 'plain');
    fs.mkdirSync(repo);
    git(repo, 'init', '-q', '-b', 'master');
    fs.writeFileSync(path.join(repo, 'notes.md'), '# Notes\n');
    const script = path.join(tmp, 'plain-dialogs.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [] }));
    const app = await launchDesktop({ env: { HOME: home, RIZU_TEST_DIALOGS: script } });
    apps.push(app);
    const s = app.session;
    await waitForPage(s);
    await s.setWindowRect({ width: 1600, height: 900 });
    // Every text the status bar shows, with where the view button beside it stands then.
    await s.execute(`
      window.__seen = [];
      const note = () => {
        const bar = document.querySelector('.git-status-indicator');
        const view = document.querySelector('.view-mode-btn');
        if (bar && view) window.__seen.push({ text: bar.textContent.trim(), x: view.getBoundingClientRect().left });
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: repo }, { kind: 'ask', result: true }] }));
    await gitTile(s, 'Open Repository');
    await press(s, '.file-browser-modal button', 'Close');
    const seen = () => s.execute<Array<{ text: string; x: number }>>('return window.__seen;');
    const texts = async () => (await seen()).map((e) => e.text).filter((t, i, all) => t !== all[i - 1]);
    // Wherever the status bar's text changed, the view button beside it stood in one place.
    const oneX = async () => new Set((await seen()).map((e) => e.x)).size;
    // What the repository came to: not trusted (a program without trust showed its status).
    await s.waitFor('the repository answered', async () => /Not trusted|1 file modified/.test(await indicator(s)));
    expect(await oneX()).toBe(1);
    expect(await texts()).toEqual(['Unknown', 'Not trusted']);
    await press(s, '.git-status-trust', 'Not trusted');
    await s.waitFor('the status read', async () => (await indicator(s)).includes('1 file modified'));
    expect(await texts()).toEqual(['Unknown', 'Not trusted', 'Unknown', 'master 1 file modified']);
    expect(await oneX()).toBe(1);
  });

  async function openMarkdown(s: Session) {
    await press(s, '.menubar button', 'File');
    await press(s, '.file-tile', 'Open Markdown');
  }

  const noIndicator = (s: Session) => s.execute<boolean>("return !document.querySelector('.git-status-indicator');");

  /** A `git` first on the PATH given: each call leaves a line, the folder it runs in and its arguments. */
  function loggingGit(name: string) {
    const bin = path.join(tmp, `${name}-bin`), log = path.join(tmp, `${name}-git.log`);
    const realGit = execFileSync('sh', ['-c', 'command -v git'], { encoding: 'utf8' }).trim();
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'git'), `#!/bin/sh\necho "$(pwd -P) $*" >> '${log}'\nexec '${realGit}' "$@"\n`);
    fs.chmodSync(path.join(bin, 'git'), 0o755);
    const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n') : []);
    return { PATH: `${bin}:${process.env.PATH}`, calls };
  }

  /** The program with `document` open, its repository trusted by the user; then the dialogs answer `answers`. */
  async function startTrusted(name: string, document: string, answers: object[], PATH: string) {
    const script = path.join(tmp, `${name}-dialogs.json`);
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'ask', result: true }, ...answers] }));
    const app = await launchDesktop({ args: [document], env: { HOME: home, RIZU_TEST_DIALOGS: script, PATH } });
    apps.push(app);
    const s = app.session;
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);
    await press(s, '.git-status-trust', 'Not trusted');
    return s;
  }


  it('follows the document: a note outside any repository shows no status and runs no git there; back to the document, its status', async () => {
    const repo = committedRepository(path.join(tmp, 'project'));
    const readme = path.join(repo, 'README.md');
    const library = path.join(tmp, 'library');
    fs.mkdirSync(library);
    fs.writeFileSync(path.join(library, 'journal.md'), '# Journal\n');
    const git = loggingGit('project');
    const realRepo = fs.realpathSync(repo);
    const inRepo = () => git.calls().filter((l) => l.startsWith(`${realRepo} `) || l.startsWith(`${realRepo}/`));

    const s = await startTrusted('project', readme, [{ kind: 'open', result: library }, { kind: 'open', result: readme }], git.PATH);
    const projectStatus = async () => /master.*Up to date/.test(await indicator(s));
    await s.waitFor('the project status', projectStatus);

    await addLibrary(s);
    const before = inRepo().length;
    await press(s, '.rorodivoz-note', 'journal');
    await s.waitFor('the note', async () => (await editorText(s)).startsWith('# Journal'));
    await s.waitFor('no repository status', () => noIndicator(s));
    // The git tiles say there is none.
    await gitTile(s, 'View History');
    await waitToast(s, 'No active Git repository');
    expect(await noIndicator(s)).toBe(true);
    expect(inRepo().slice(before)).toEqual([]);

    await openMarkdown(s);
    await s.waitFor('the document', async () => (await editorText(s)).startsWith('# project'));
    await s.waitFor('the project status again', projectStatus);
  });

  it('works from every folder of a trusted repository: a document in docs/, a note library in a folder of it', async () => {
    const repo = committedRepository(path.join(tmp, 'deep'));
    const docs = path.join(repo, 'docs'), library = path.join(repo, 'notes', 'library');
    const guide = path.join(docs, 'guide.md');
    fs.mkdirSync(docs);
    fs.mkdirSync(library, { recursive: true });
    fs.writeFileSync(guide, '# Guide\n');
    fs.writeFileSync(path.join(library, 'journal.md'), '# Journal\n');
    git(repo, 'add', '.');
    git(repo, 'commit', '-q', '-m', 'layout');
    // A repository nobody trusted, inside the work tree, with a folder of its own.
    const vendor = committedRepository(path.join(repo, 'vendor'));
    fs.mkdirSync(path.join(vendor, 'docs'));
    const logged = loggingGit('deep');
    const ranIn = (folder: string, command: string) => logged.calls().some((l) => l.startsWith(`${fs.realpathSync(folder)} `) && l.includes(` ${command}`));

    const s = await startTrusted('deep', path.join(repo, 'README.md'), [{ kind: 'open', result: library }, { kind: 'open', result: guide }], logged.PATH);
    const branchShown = async () => /^master \d+ files? modified$/.test(await indicator(s));
    await s.waitFor('the repository status', branchShown);

    // A note of a library in a folder of the repository: that repository's status, read there.
    await addLibrary(s);
    await press(s, '.rorodivoz-note', 'journal');
    await s.waitFor('the note', async () => (await editorText(s)).startsWith('# Journal'));
    await s.waitFor('the status read in the library', async () => ranIn(library, 'status'));
    await s.waitFor('the repository status beside the note', branchShown);

    // The document in docs/: saved, staged and committed from its folder, into the repository.
    await openMarkdown(s);
    await s.waitFor('the guide', async () => (await editorText(s)).startsWith('# Guide'));
    await s.waitFor('the status read in docs', async () => ranIn(docs, 'status'));
    await s.waitFor('the repository status beside the guide', branchShown);
    await editAndCommit(s, 'guide.md', 'Edit from docs');
    expect(git(repo, 'log', '-1', '--format=%s', '--name-only')).toBe('Edit from docs\n\ndocs/guide.md\n');
    expect(git(repo, 'show', 'HEAD:docs/guide.md')).toContain('More');

    // A folder of the repository nobody trusted stays refused.
    const refusal = `git call refused: the repository "${fs.realpathSync(vendor)}" is not trusted: git runs nothing in it until you trust it`;
    expect(await invokeFromPage(s, 'plugin:shell|execute', { program: 'git', args: ['status', '--porcelain'], options: { cwd: path.join(vendor, 'docs') } })).toEqual({ ok: false, error: refusal });
  });

  it('keeps every top-row button in place from the first paint through a repository opening and a document outside it', async () => {
    const repo = committedRepository(path.join(tmp, 'steady'));
    const outside = path.join(tmp, 'outside.md');
    fs.writeFileSync(outside, '# Outside\n');
    const script = path.join(tmp, 'steady-dialogs.json');
    fs.writeFileSync(script, JSON.stringify({ answers: [{ kind: 'open', result: repo }, { kind: 'open', result: outside }] }));
    const app = await launchDesktop({ env: { HOME: home, RIZU_TEST_DIALOGS: script } });
    apps.push(app);
    const s = app.session;
    await s.setScriptTimeout(HANG_LIMIT_MS);
    await waitForPage(s);
    // From the first paint of the row on (on a busy machine the page can be ready before the row
    // is drawn): each frame, where every button of the top row stands (layout only: a hovered
    // button's lift is no move); a new entry only when something moved.
    await s.waitFor('the top row', () => s.execute<boolean>("return !!document.querySelector('.menubar > button');"));
    await s.execute(`
      window.__rows = [];
      const at = (e) => { let x = 0, y = 0; for (let n = e; n; n = n.offsetParent) { x += n.offsetLeft; y += n.offsetTop; } return [x, y, e.offsetWidth]; };
      const sample = () => {
        const row = JSON.stringify([...document.querySelectorAll('.menubar > button, .menubar > .dropdown-container > button')]
          .map((b) => [b.textContent.trim(), ...at(b)]));
        if (row !== window.__rows[window.__rows.length - 1]) window.__rows.push(row);
        requestAnimationFrame(sample);
      };
      sample();`);
    await gitTile(s, 'Open Repository');
    await press(s, '.file-browser-modal button', 'Close');
    await s.waitFor('the repository status', async () => (await indicator(s)) === 'Not trusted');
    await openMarkdown(s);
    await s.waitFor('the document outside', async () => (await editorText(s)).startsWith('# Outside'));
    await s.waitFor('no repository status', () => noIndicator(s));
    const rows = await s.execute<string[]>('return window.__rows;');
    expect(rows.map((r) => JSON.parse(r))).toEqual([JSON.parse(rows[0])]);
  });
});
