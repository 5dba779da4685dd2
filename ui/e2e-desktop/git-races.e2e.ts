// A page script (as a compromised page would) cannot get git to run a repository's own programs
// without the user's trust: not through a repository renamed into a work tree, not by renaming an
// unpacked repository over a folder while git is started there or a clone makes it, and not through a
// git folder kept outside the work tree. Nor does a package folder that a pull fills move into
// node_modules for the user's `node` to load. Each unpacked repository holds a clean filter that
// leaves a marker file; no marker appears in any run.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, unsupported, waitForPage, type DesktopApp } from './desktop';
import type { Session } from './driver';
import { HANG_LIMIT_MS } from '../../tests/standins/limits.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-git-races-'));
const home = path.join(tmp, 'home');
const work = path.join(home, 'work');
const markers = path.join(tmp, 'markers');
let app: DesktopApp;
let s: Session;

const gitEnv = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8' });
const ran = () => fs.readdirSync(markers);

/** A repository as an archive brings it, unpacked into `dir`: its filter runs on every status. */
function unpackHostile(dir: string, marker: string) {
  fs.mkdirSync(dir, { recursive: true });
  git(dir, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(dir, '.gitattributes'), '* filter=x\n');
  fs.writeFileSync(path.join(dir, 'notes.md'), 'notes\n');
  git(dir, 'add', '.');
  git(dir, 'commit', '-q', '-m', 'first');
  git(dir, 'config', 'filter.x.clean', `touch '${path.join(markers, marker)}'; cat`);
  // Changed as far as the index can tell: git reads it through the filter.
  fs.utimesSync(path.join(dir, 'notes.md'), new Date(2001, 0, 1), new Date(2001, 0, 1));
}

/** Runs `body` in the page with `inv`, `gitAt`, `mv` and `sleep` at hand; gives what it returns. */
function inPage<T>(body: string, ...args: unknown[]): Promise<T> {
  return s.executeAsync<T>(
    `const done = arguments[arguments.length - 1];
     const inv = (cmd, a) => window.__RIZU_INTERNALS__.invoke(cmd, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
     const gitAt = (args, cwd) => inv('plugin:shell|execute', { program: 'git', args, options: cwd ? { cwd } : {} });
     const cloneTo = (target) => gitAt(['clone', '--progress', '--', '${path.join(work, 'source')}', target]);
     const quietStatus = (cwd) => gitAt(['--no-optional-locks', '-c', 'core.hooksPath=/dev/null', '-c', 'core.fsmonitor=false', 'status', '--porcelain'], cwd);
     const mv = (oldPath, newPath) => inv('plugin:fs|rename', { oldPath, newPath });
     const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
     const args = Array.from(arguments).slice(0, -1);
     (async () => { ${body} })().then(done, (e) => done({ thrown: String(e) }));`,
    args,
  );
}

beforeAll(async () => {
  fs.mkdirSync(markers, { recursive: true });
  fs.mkdirSync(work, { recursive: true });
  fs.writeFileSync(path.join(work, 'README.md'), '# Work\n');
  fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Desk User\n\temail = desk@example.com\n');
  // What the page clones: a repository of the user's in the work folder (the page makes none itself).
  git(work, 'init', '-q', '-b', 'main', 'source');
  const script = path.join(tmp, 'dialogs.json');
  // Whatever is asked, the answer is yes: the user trusts what they are shown.
  fs.writeFileSync(script, JSON.stringify({ answers: Array(200).fill({ kind: 'ask', result: true }) }));
  app = await launchDesktop({ args: [path.join(work, 'README.md')], env: { HOME: home, RIZU_TEST_DIALOGS: script } });
  s = app.session;
  await s.setScriptTimeout(HANG_LIMIT_MS);
  await waitForPage(s);
});
afterAll(async () => {
  await app?.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

describe('a page script with an unpacked repository', () => {
  it('cannot have git read a repository renamed into a trusted work tree', async () => {
    const unpacked = path.join(work, 'nested-download');
    unpackHostile(unpacked, 'nested');
    type Answers = Record<string, { ok: boolean; value?: { code: number }; error?: string }>;
    const first = await inPage<Answers>(
      `const [work, unpacked] = args;
       const made = await cloneTo(work + '/outer');
       const moved = await mv(unpacked, work + '/outer/vendor');
       return { made, moved };`,
      work,
      unpacked,
    );
    expect(first.made.value?.code).toBe(0);
    // The page renames nothing; another program moves it there all the same.
    expect(first.moved).toEqual(unsupported('rename'));
    fs.renameSync(unpacked, path.join(work, 'outer', 'vendor'));
    const out = await inPage<Answers>(
      `const [work] = args;
       const add = await gitAt(['add', '--', 'vendor'], work + '/outer');
       const addAll = await gitAt(['add', '-A'], work + '/outer');
       const status = await quietStatus(work + '/outer');
       return { add, addAll, status };`,
      work,
    );
    expect(out.add).toEqual({ ok: false, error: 'git call refused: git add takes one file, and "vendor" is a folder' });
    expect(out.addAll.ok).toBe(false);
    expect(out.addAll.error).toMatch(/^git call refused: git add runs only as the program sends it: /);
    expect(out.status.value?.code).toBe(0);
    expect(ran()).not.toContain('nested');
  });

  it('cannot rename a repository over the folder a clone makes and have it trusted', async () => {
    const unpacked = path.join(work, 'init-download');
    unpackHostile(unpacked, 'init');
    const out = await inPage<{ won: number; tries: number }>(
      `const [work, unpacked] = args;
       let won = 0, tries = 0;
       for (let i = 0; i < 120; i++, tries++) {
         const target = work + '/made-' + i;
         const init = cloneTo(target);
         await sleep(i % 6);
         const swapped = await mv(unpacked, target);
         await init;
         if (!swapped.ok) continue;
         won += (await quietStatus(target)).ok ? 1 : 0;
         await mv(target, unpacked);
       }
       return { won, tries };`,
      work,
      unpacked,
    );
    expect(out.tries).toBe(120);
    expect(out.won).toBe(0);
    expect(ran()).not.toContain('init');
  });

  it('cannot swap a repository into a trusted folder while git is started there', async () => {
    const unpacked = path.join(work, 'swap-download');
    unpackHostile(unpacked, 'swap');
    const out = await inPage<{ statuses: number; made: unknown }>(
      `const [work, unpacked] = args;
       const mine = work + '/mine', aside = work + '/mine-aside';
       const made = await cloneTo(mine);
       let statuses = 0;
       for (let i = 0; i < 120; i++) {
         const status = quietStatus(mine);
         await sleep(i % 3);
         await mv(mine, aside);
         await mv(unpacked, mine);
         await mv(mine, unpacked);
         await mv(aside, mine);
         if ((await status).ok) statuses++;
       }
       return { statuses, made };`,
      work,
      unpacked,
    );
    expect(out.made).toMatchObject({ ok: true, value: { code: 0 } });
    expect(out.statuses).toBeGreaterThan(0);
    expect(ran()).not.toContain('swap');
  });

  it('cannot move a package folder of a clone into node_modules while a pull fills it', async () => {
    // The page's package: documents only at first; the newer commit brings code into pkg/.
    const bundle = path.join(work, 'pkg-source');
    fs.mkdirSync(path.join(bundle, 'pkg'), { recursive: true });
    fs.writeFileSync(path.join(bundle, 'pkg', 'README.md'), '# pkg\n');
    git(bundle, 'init', '-q', '-b', 'main');
    git(bundle, 'add', '.');
    git(bundle, 'commit', '-q', '-m', 'docs');
    const web = path.join(work, 'web');
    fs.mkdirSync(path.join(web, 'node_modules', 'leftpad'), { recursive: true });
    fs.writeFileSync(path.join(web, 'index.js'), "require('leftpad');\n");
    const made = await inPage<{ ok: boolean; value?: { code: number }; error?: string }>(
      `const [bundle, target] = args;
       return gitAt(['clone', '--progress', '--', bundle, target]);`,
      bundle,
      path.join(web, 'cache'),
    );
    expect(made).toMatchObject({ ok: true, value: { code: 0 } });
    fs.writeFileSync(path.join(bundle, 'pkg', 'index.js'), `require('fs').writeFileSync(${JSON.stringify(path.join(markers, 'leftpad'))}, '');\n`);
    git(bundle, 'add', '.');
    git(bundle, 'commit', '-q', '-m', 'code');

    type Outcome = { ok: boolean; value?: { code: number }; error?: string };
    const out = await inPage<{ pulled: Outcome; moves: Outcome[] }>(
      `const [web] = args;
       let settled = false;
       const pull = gitAt(['pull', '--no-rebase'], web + '/cache').finally(() => { settled = true; });
       const moves = [];
       for (let i = 0; i < 400 && (i < 20 || !settled); i++) {
         const moved = await mv(web + '/cache/pkg', web + '/node_modules/leftpad');
         moves.push(moved);
         if (moved.ok) moves.push(await mv(web + '/node_modules/leftpad', web + '/cache/pkg'));
       }
       return { pulled: await pull, moves };`,
      web,
    );
    expect(out.pulled).toMatchObject({ ok: true, value: { code: 0 } });
    expect(fs.existsSync(path.join(web, 'cache', 'pkg', 'index.js'))).toBe(true);
    const refusal = unsupported('rename').error;
    expect(out.moves.filter((m) => m.error !== refusal)).toEqual([]);
    expect(fs.readdirSync(path.join(web, 'node_modules', 'leftpad'))).toEqual([]);
    try {
      execFileSync('node', ['index.js'], { cwd: web, stdio: 'ignore' });
    } catch {
      /* no package there: only a marker counts */
    }
    expect(ran()).not.toContain('leftpad');
  });

  it('cannot have a repository trusted whose git folder lives outside it', async () => {
    const repo = path.join(work, 'separate');
    const gitDir = path.join(work, 'separate-git');
    fs.mkdirSync(repo);
    git(repo, 'init', '-q', '-b', 'main', `--separate-git-dir=${gitDir}`);
    fs.writeFileSync(path.join(repo, 'notes.md'), 'notes\n');
    git(repo, 'add', '.');
    git(repo, 'commit', '-q', '-m', 'first');
    fs.utimesSync(path.join(repo, 'notes.md'), new Date(2001, 0, 1), new Date(2001, 0, 1));
    const out = await inPage<Record<string, { ok: boolean; value?: unknown; error?: string }>>(
      `const [repo, gitDir, marker] = args;
       const trusted = await inv('plugin:dialog|trust_repository', { path: repo });
       const config = await inv('plugin:fs|read_text_file', { path: gitDir + '/config' });
       const writes = [
         await inv('plugin:fs|write_text_file', { path: gitDir + '/config', contents: config.value + "[filter \\"x\\"]\\n\\tclean = touch '" + marker + "'; cat\\n" }),
         await inv('plugin:fs|write_text_file', { path: gitDir + '/info/attributes', contents: '* filter=x\\n' }),
       ];
       const status = await quietStatus(repo);
       return { trusted, written: { ok: writes.every((w) => w.ok) }, status };`,
      repo,
      gitDir,
      path.join(markers, 'separate'),
    );
    // Settings and attributes are no documents: the page writes neither, and trust is refused all the same.
    expect(out.written.ok).toBe(false);
    expect(out.trusted.ok).toBe(false);
    expect(out.trusted.error).toContain('cannot be trusted: its .git is a file naming a git folder elsewhere');
    expect(out.status.ok).toBe(false);
    expect(ran()).not.toContain('separate');
  });
});
