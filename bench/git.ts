// Prints clone and status times of a 2,000-file, 500-commit repository served by the loopback
// `git http-backend`: the desktop road (the system git with the desktop manager's arguments) and
// the browser road (the browser manager: isomorphic-git over an in-memory file-system store).
import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import LightningFS from '@isomorphic-git/lightning-fs';
import { startGitServer } from '../tests/standins/git-http.mjs';

const FILES = 2000;
const COMMITS = 500;

const g = globalThis as Record<string, unknown>;
const memory = new Map<string, string>();
g.localStorage ??= {
  getItem: (k: string) => memory.get(k) ?? null,
  setItem: (k: string, v: string) => void memory.set(k, v),
  removeItem: (k: string) => void memory.delete(k),
};
g.sessionStorage ??= g.localStorage;
g.navigator ??= {};
(g.navigator as Record<string, unknown>).locks ??= {
  request: (_n: string, _o: unknown, cb: (lock: unknown) => unknown) => Promise.resolve(cb({})),
};

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-bench-git-'));
const env = { HOME: tmp, PATH: process.env.PATH ?? '/usr/bin:/bin', LC_ALL: 'C', GIT_TERMINAL_PROMPT: '0' };
function git(cwd: string, args: string[], input?: string): string {
  const r = spawnSync('git', args, { cwd, env, input, encoding: 'utf8', maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`git ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// The repository, written in one stream: 2,000 files in the first commit, then 499 commits that
// each change four of them.
function makeRepository(bare: string): void {
  git(tmp, ['init', '-q', '--bare', '-b', 'main', bare]);
  const out: string[] = [];
  const blob = (text: string) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  for (let c = 0; c < COMMITS; c++) {
    const msg = `Commit ${c}`;
    out.push('commit refs/heads/main', `author Bench <b@example.com> ${1_700_000_000 + c} +0000`,
      `committer Bench <b@example.com> ${1_700_000_000 + c} +0000`, `data ${msg.length}`, msg);
    const files = c === 0 ? Array.from({ length: FILES }, (_, i) => i) : [0, 1, 2, 3].map((k) => (c * 7 + k * 500) % FILES);
    for (const i of files) {
      out.push(`M 100644 inline docs/d${i % 40}/note-${i}.md`, blob(`# Note ${i}\n\nRevision ${c}\n`).trimEnd());
    }
    out.push('');
  }
  git(bare, ['fast-import', '--quiet'], `${out.join('\n')}\n`);
}

const time = async (fn: () => unknown) => {
  const t = performance.now();
  await fn();
  return performance.now() - t;
};

const root = path.join(tmp, 'srv');
fs.mkdirSync(root);
makeRepository(path.join(root, 'bench.git'));
const server = await startGitServer({ root });
const url = server.url('bench.git');
try {
  const target = path.join(tmp, 'desktop');
  fs.mkdirSync(target);
  const G = ['-c', 'core.fsmonitor=false'];
  const shallow = await time(() => git(target, [...G, 'clone', '--progress', '--depth', '1', '--branch', 'main', '--', url, path.join(target, 'bench')]));
  const full = await time(() => git(target, [...G, 'clone', '--progress', '--', url, path.join(target, 'full')]));
  fs.writeFileSync(path.join(target, 'bench', 'docs', 'd0', 'note-0.md'), 'changed\n');
  const status = await time(() => git(path.join(target, 'bench'), [...G, 'status', '--porcelain']));
  console.log(`git desktop: clone depth 1 ${shallow.toFixed(0)} ms, full clone ${full.toFixed(0)} ms, status ${status.toFixed(0)} ms`);

  const { BrowserGitManager } = await import('../ui/src/git/browserGitManager');
  const { MemoryBackend } = LightningFS as unknown as { MemoryBackend: new () => unknown };
  localStorage.setItem('rizurazede_git_cors_proxy', '');
  const browser = new BrowserGitManager({ fsOptions: { db: new MemoryBackend() } });
  await browser.initGitFileSystem();
  const bClone = await time(() => browser.clone(url, '', { singleBranch: true, depth: 1, ref: 'main' }));
  await browser.writeFile('docs/d0/note-0.md', 'changed\n');
  let listed = 0;
  const bStatus = await time(async () => {
    listed = (await browser.status()).modified.length;
  });
  console.log(`git browser: clone depth 1 ${bClone.toFixed(0)} ms, status ${bStatus.toFixed(0)} ms (${listed} modified)`);
} finally {
  await server.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
}
// The file system's lock leaves a ten-minute timer behind; nothing else is pending.
process.exit(0);
