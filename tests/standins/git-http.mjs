// A loopback git server: a tiny CGI wrapper around `git http-backend` with optional Basic
// authentication and CORS headers (so a page can clone and push straight from the browser).
//
//   import { startGitServer } from '<repo>/tests/standins/git-http.mjs';
//   const srv = await startGitServer({ root: '/tmp/x', user: 'u', password: 'p' });
//   srv.url('project.git')   // http://127.0.0.1:<port>/project.git
//   await srv.stop();
//
// Also helpers that build the served repositories with the system git (seedBareRepository,
// commitFiles, runGit).
//
// Run directly (`node git-http.mjs --root DIR [--user U --password P] [--auth push|all]`) it
// serves until killed and prints "LISTENING <port>" once it listens.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { listeningPort, loopbackServer } from './listening.mjs';

const SELF = fileURLToPath(import.meta.url);

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type, Git-Protocol, User-Agent, Accept',
  'Access-Control-Expose-Headers': 'Content-Type, WWW-Authenticate',
};

function authorised(req, { user, password }) {
  const header = req.headers.authorization ?? '';
  if (!header.startsWith('Basic ')) return false;
  const [u, ...rest] = Buffer.from(header.slice(6), 'base64').toString('utf8').split(':');
  return u === user && rest.join(':') === password;
}

function needsAuth(req, url, auth) {
  if (!auth.user) return false;
  if (auth.mode === 'all') return true;
  // Pushes only: the ref advertisement and the pack upload of receive-pack.
  return url.searchParams.get('service') === 'git-receive-pack' || url.pathname.endsWith('/git-receive-pack');
}

/** Serves `git http-backend` for every repository below root. Resolves with the http.Server. */
export function serve({ root, user = '', password = '', mode = 'all', port = 0, log = () => {} }) {
  const auth = { user, password, mode };
  const server = loopbackServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    log(`${req.method} ${url.pathname}${url.search}`);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS);
      res.end();
      return;
    }
    if (needsAuth(req, url, auth) && !authorised(req, auth)) {
      res.writeHead(401, { ...CORS, 'WWW-Authenticate': 'Basic realm="git"', 'Content-Type': 'text/plain' });
      res.end('Authentication required\n');
      return;
    }
    const env = {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      GIT_PROJECT_ROOT: root,
      GIT_HTTP_EXPORT_ALL: '1',
      // Pushes are allowed for whoever passed the check above.
      REMOTE_USER: auth.user || 'anonymous',
      REMOTE_ADDR: '127.0.0.1',
      REQUEST_METHOD: req.method ?? 'GET',
      PATH_INFO: decodeURIComponent(url.pathname),
      QUERY_STRING: url.search.replace(/^\?/, ''),
      CONTENT_TYPE: req.headers['content-type'] ?? '',
      GIT_HTTP_MAX_REQUEST_BUFFER: '100M',
    };
    if (req.headers['content-encoding']) env.HTTP_CONTENT_ENCODING = String(req.headers['content-encoding']);
    if (req.headers['git-protocol']) env.GIT_PROTOCOL = String(req.headers['git-protocol']);
    const cgi = spawn('git', ['http-backend'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    req.pipe(cgi.stdin);
    let head = Buffer.alloc(0);
    let headersDone = false;
    cgi.stdout.on('data', (chunk) => {
      if (headersDone) {
        res.write(chunk);
        return;
      }
      head = Buffer.concat([head, chunk]);
      let end = head.indexOf('\r\n\r\n');
      let sep = 4;
      if (end < 0) {
        end = head.indexOf('\n\n');
        sep = 2;
      }
      if (end < 0) return;
      headersDone = true;
      const headers = { ...CORS };
      let status = 200;
      for (const line of head.subarray(0, end).toString('latin1').split(/\r?\n/)) {
        const i = line.indexOf(':');
        if (i < 0) continue;
        const name = line.slice(0, i).trim();
        const value = line.slice(i + 1).trim();
        if (name.toLowerCase() === 'status') status = Number.parseInt(value, 10) || 200;
        else headers[name] = value;
      }
      res.writeHead(status, headers);
      res.write(head.subarray(end + sep));
    });
    cgi.stderr.on('data', (d) => log(`http-backend: ${d}`));
    cgi.on('close', () => {
      if (!headersDone) res.writeHead(502, CORS);
      res.end();
    });
    req.on('error', () => cgi.kill());
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

/** Starts the server in a child process (usable from any test environment). */
export async function startGitServer({ root, user = '', password = '', mode = 'all', timeoutMs }) {
  const args = [SELF, '--root', root, '--mode', mode];
  if (user) args.push('--user', user, '--password', password);
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await listeningPort(child, 'git stand-in', timeoutMs);
  const origin = `http://127.0.0.1:${port}`;
  return {
    port,
    origin,
    url: (repo) => `${origin}/${String(repo).replace(/^\/+/, '')}`,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill();
      }),
  };
}

/** Runs the system git for a test's own setup and checks, with `home` as HOME; fails on an error. */
export function runGit(home, cwd, ...args) {
  const r = spawnSync('git', args, {
    cwd,
    encoding: 'utf8',
    env: {
      HOME: home,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      LC_ALL: 'C',
      GIT_TERMINAL_PROMPT: '0',
      GIT_AUTHOR_NAME: 'Seed',
      GIT_AUTHOR_EMAIL: 'seed@example.com',
      GIT_COMMITTER_NAME: 'Seed',
      GIT_COMMITTER_EMAIL: 'seed@example.com',
    },
  });
  if (r.status !== 0) throw new Error(`git ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

/** Commits files (path -> text) to the branch "main" of a bare repository from a throw-away clone. */
export function commitFiles(home, bare, files, message = 'seed') {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'rizu-git-work-'));
  runGit(home, work, 'init', '-q', '-b', 'main');
  try {
    runGit(home, work, 'pull', '-q', bare, 'main');
  } catch {
    // An empty repository has nothing to pull yet.
  }
  for (const [file, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(work, file)), { recursive: true });
    fs.writeFileSync(path.join(work, file), text);
  }
  runGit(home, work, 'add', '.');
  runGit(home, work, 'commit', '-q', '-m', message);
  runGit(home, work, 'push', '-q', bare, 'HEAD:main');
  fs.rmSync(work, { recursive: true, force: true });
}

/** A bare repository root/name whose branch "main" holds one commit of the files. */
export function seedBareRepository(home, root, name, files = { 'README.md': '# hello\n' }, message = 'seed') {
  const bare = path.join(root, name);
  runGit(home, root, 'init', '-q', '--bare', '-b', 'main', bare);
  commitFiles(home, bare, files, message);
  return bare;
}

if (process.argv[1] && path.resolve(process.argv[1]) === SELF) {
  const opt = (name, fallback = '') => {
    const i = process.argv.indexOf(`--${name}`);
    return i > 0 ? process.argv[i + 1] : fallback;
  };
  const server = await serve({
    root: opt('root', process.cwd()),
    user: opt('user'),
    password: opt('password'),
    mode: opt('mode', 'all'),
    port: Number(opt('port', '0')),
    log: process.env.GIT_STANDIN_LOG ? (m) => process.stderr.write(`${m}\n`) : () => {},
  });
  process.stdout.write(`LISTENING ${server.address().port}\n`);
}
