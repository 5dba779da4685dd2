// Realtime-database stand-in: firebase-server on 127.0.0.1 with the wire actions it lacks
// (get, listen/unlisten with acknowledgements, onDisconnect writes, stats) and the REST
// interface (GET, PUT, PATCH, POST, DELETE on "<path>.json", CORS preflight) on the same port.
//
// Given access rules it holds every client to them (websocket writes, transactions, onDisconnect
// writes when they are registered, REST), as the hosted service does; a REST request with
// "auth=<ADMIN_AUTH>" is the deployer's own and passes them.
//
// Run directly it prints "LISTENING <port>" on its first output line:
//   node realtime-db-server.mjs [--port N] [--rules rules.json]
import { readFileSync } from 'node:fs';
import { loopbackServer } from './listening.mjs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
const FirebaseServer = require('firebase-server');
const { getFirebaseHash } = require('firebase-server/dist/lib/firebase-hash');

/** The REST "auth" value that stands for the deployer's secret. */
export const ADMIN_AUTH = 'standin-admin';

const MAX_FRAME = 16384;

/** Replaces the server-timestamp placeholder { ".sv": "timestamp" } with `now`, anywhere in `value`. */
function resolveServerValues(value, now) {
  if (value === null || typeof value !== 'object') return value;
  const keys = Object.keys(value);
  if (keys.length === 1 && keys[0] === '.sv' && value['.sv'] === 'timestamp') return now;
  const out = Array.isArray(value) ? [] : {};
  for (const key of keys) out[key] = resolveServerValues(value[key], now);
  return out;
}

function normalize(path) {
  return String(path ?? '')
    .split('/')
    .filter((part) => part.length > 0)
    .join('/');
}

function snapshotOf(ref) {
  return new Promise((resolve) => ref.once('value', resolve));
}

/**
 * Starts the stand-in. Resolves with { port, url, close() }; `url` is the address a client
 * gives the SDK as its database URL.
 */
export async function serveRealtimeDb({ port = 0, host = '127.0.0.1', namespace = 'rizu', data = null, rules = null } = {}) {
  const httpServer = loopbackServer();
  await new Promise((resolve, reject) => {
    httpServer.once('error', reject);
    httpServer.listen(port, host, resolve);
  });
  const actualPort = httpServer.address().port;
  // The handshake names this host, so a client that reconnects comes back here.
  const fb = new FirebaseServer({ server: httpServer }, `${host}:${actualPort}`, data);
  if (rules) fb.setRules(rules);
  // firebase-server hands the rules simulator the write's time where the simulator takes a
  // priority, so "now" in a rule was not the time the server stored; this program sets no priority.
  const Simulator = Object.getPrototypeOf(fb.targaryen);
  if (!Simulator.write.timed) {
    const write = Simulator.write;
    Simulator.write = function (path, value, priorityOrOptions, now) {
      if (typeof priorityOrOptions === 'number' && now === undefined) return write.call(this, path, value, { now: priorityOrOptions });
      return write.call(this, path, value, priorityOrOptions, now);
    };
    Simulator.write.timed = true;
  }
  const db = fb.app.database();
  const refAt = (path) => (normalize(path) ? db.ref(normalize(path)) : db.ref());

  // Keeps the rules simulator's copy of the data in step with writes made outside firebase-server.
  function recordWrite(path, value, merge) {
    try {
      const sim = fb.targaryen.as(null);
      const result = merge ? sim.update(normalize(path), value, Date.now()) : sim.write(normalize(path), value, { now: Date.now() });
      if (result.newDatabase) fb.targaryen = result.newDatabase;
    } catch {
      /* the rules simulator refuses shapes it cannot model; the data itself is written anyway */
    }
  }

  function applyWrite(path, value, merge) {
    const resolved = resolveServerValues(value, fb.clock || Date.now());
    recordWrite(path, resolved, merge);
    const ref = refAt(path);
    // The internal database is offline, so its write promises never settle; the local
    // value (and every listener) changes at once, which is what matters here.
    (merge ? ref.update(resolved) : ref.set(resolved)).catch(() => {});
  }

  function canWrite(path, value, merge) {
    try {
      const now = fb.clock || Date.now();
      const sim = fb.targaryen.as(null);
      const resolved = resolveServerValues(value, now);
      return (merge ? sim.update(normalize(path), resolved, now) : sim.write(normalize(path), resolved, { now })).allowed;
    } catch {
      return false;
    }
  }

  function canRead(path) {
    try {
      return fb.targaryen.as(null).read(normalize(path)).allowed;
    } catch {
      return false;
    }
  }

  // ---- websocket wire: wrap firebase-server's connection handler ----
  const originalHandlers = fb.wss.listeners('connection');
  fb.wss.removeAllListeners('connection');
  fb.wss.on('connection', (ws, request) => {
    const onDisconnectOps = [];
    const listens = new Map();
    let buffer = '';

    function send(message) {
      const payload = JSON.stringify(message);
      if (ws.readyState !== ws.OPEN) return;
      if (payload.length <= MAX_FRAME) {
        ws.send(payload);
        return;
      }
      ws.send(String(Math.ceil(payload.length / MAX_FRAME)));
      for (let i = 0; i < payload.length; i += MAX_FRAME) ws.send(payload.slice(i, i + MAX_FRAME));
    }
    const reply = (r, status = 'ok', d = {}) => send({ t: 'd', d: { r, b: { s: status, d } } });

    function handleListen(r, b) {
      const path = normalize(b.p);
      if (!canRead(path)) return reply(r, 'permission_denied', 'Permission denied');
      const id = `${path}|${JSON.stringify(b.q ?? {})}`;
      if (listens.has(id)) return reply(r);
      const ref = refAt(path);
      let acknowledged = false;
      const callback = (snap) => {
        const body = { p: `/${path}`, d: snap.exportVal() };
        if (b.t !== undefined) body.t = b.t;
        send({ t: 'd', d: { a: 'd', b: body } });
        if (!acknowledged) {
          acknowledged = true;
          reply(r);
        }
      };
      listens.set(id, { ref, callback });
      ref.on('value', callback);
    }

    function handleUnlisten(r, b) {
      const id = `${normalize(b.p)}|${JSON.stringify(b.q ?? {})}`;
      const entry = listens.get(id);
      if (entry) {
        entry.ref.off('value', entry.callback);
        listens.delete(id);
      }
      if (r !== undefined) reply(r);
    }

    async function handleGet(r, b) {
      const path = normalize(b.p);
      if (!canRead(path)) return reply(r, 'permission_denied', 'Permission denied');
      const snap = await snapshotOf(refAt(path));
      reply(r, 'ok', snap.exportVal());
    }

    function handleOnDisconnect(r, action, b) {
      const path = normalize(b.p);
      if (action !== 'oc' && !canWrite(path, b.d, action === 'om')) return reply(r, 'permission_denied', 'Permission denied');
      if (action === 'oc') {
        for (let i = onDisconnectOps.length - 1; i >= 0; i--) {
          const p = onDisconnectOps[i].path;
          if (p === path || path === '' || p.startsWith(`${path}/`)) onDisconnectOps.splice(i, 1);
        }
      } else {
        onDisconnectOps.push({ path, data: b.d, merge: action === 'om' });
      }
      reply(r);
    }

    // A transaction's write: a stale one is answered "datastale" before any rule is weighed (the
    // client then tries again with the current value), as the hosted service does.
    async function handleHashedSet(r, b, forward) {
      const path = normalize(b.p);
      const current = (await snapshotOf(refAt(path))).exportVal();
      if (getFirebaseHash(current) === b.h) return forward();
      send({ t: 'd', d: { a: 'd', b: { p: `/${path}`, d: current } } });
      reply(r, 'datastale', 'Transaction hash does not match');
    }

    // Returns true when the message was one of ours.
    function intercept(message, forward) {
      if (!message || message.t !== 'd' || !message.d) return false;
      const { a, r, b = {} } = message.d;
      switch (a) {
        case 'l':
        case 'q':
          handleListen(r, b);
          return true;
        case 'n':
          handleUnlisten(r, b);
          return true;
        case 'g':
          handleGet(r, b).catch(() => reply(r, 'error', 'read failed'));
          return true;
        case 'o':
        case 'om':
        case 'oc':
          handleOnDisconnect(r, a, b);
          return true;
        case 's':
          reply(r);
          return true;
        case 'p':
          if (b.h === undefined) return false;
          handleHashedSet(r, b, forward).catch(() => reply(r, 'error', 'write failed'));
          return true;
        default:
          return false;
      }
    }

    // Collect fragments ourselves and hand firebase-server whole messages only.
    const originalOn = ws.on.bind(ws);
    ws.on = (event, handler) => {
      if (event !== 'message') return originalOn(event, handler);
      return originalOn('message', (raw) => {
        const text = raw.toString();
        if (buffer === '' && /^\d+$/.test(text)) return; // keep-alive or a fragment count
        buffer += text;
        let message;
        try {
          message = JSON.parse(buffer);
        } catch {
          return; // more fragments to come
        }
        const whole = buffer;
        buffer = '';
        if (!intercept(message, () => handler(whole))) handler(whole);
      });
    };

    originalOn('close', () => {
      for (const { ref, callback } of listens.values()) ref.off('value', callback);
      listens.clear();
      for (const op of onDisconnectOps.splice(0)) applyWrite(op.path, op.data, op.merge);
    });

    for (const handler of originalHandlers) handler.call(fb.wss, ws, request);
  });

  // ---- REST on the same port ----
  function cors(req, res) {
    const origin = req.headers.origin;
    res.setHeader('Access-Control-Allow-Origin', origin ?? '*');
    if (origin) {
      res.setHeader('Access-Control-Allow-Credentials', 'true');
      res.setHeader('Vary', 'Origin');
    }
    res.setHeader('Access-Control-Allow-Methods', 'GET, PUT, PATCH, POST, DELETE, OPTIONS');
    res.setHeader(
      'Access-Control-Allow-Headers',
      req.headers['access-control-request-headers'] ?? 'content-type',
    );
    res.setHeader('Access-Control-Max-Age', '600');
  }

  function answer(res, status, payload) {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(payload));
  }

  httpServer.on('request', (req, res) => {
    cors(req, res);
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    const url = new URL(req.url, `http://${host}`);
    if (!url.pathname.endsWith('.json')) return answer(res, 404, { error: 'Not found' });
    const path = normalize(url.pathname.slice(0, -'.json'.length).split('/').map(decodeURIComponent).join('/'));
    const admin = url.searchParams.get('auth') === ADMIN_AUTH;
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', async () => {
      try {
        const text = Buffer.concat(chunks).toString('utf8');
        let body;
        if (['PUT', 'PATCH', 'POST'].includes(req.method)) {
          try {
            body = JSON.parse(text);
          } catch {
            return answer(res, 400, { error: 'Invalid data; couldn\'t parse JSON object.' });
          }
        }
        const denied = () => answer(res, 401, { error: 'Permission denied' });
        if (!admin) {
          if (req.method === 'GET' && !canRead(path)) return denied();
          // A POST's child gets its key below; the rules see the record at a key of the same shape.
          const target = req.method === 'POST' ? `${path}/${refAt(path).push().key}` : path;
          if (['PUT', 'PATCH', 'POST', 'DELETE'].includes(req.method) && !canWrite(target, req.method === 'DELETE' ? null : body, req.method === 'PATCH'))
            return denied();
        }
        switch (req.method) {
          case 'GET':
            return answer(res, 200, (await snapshotOf(refAt(path))).val());
          case 'PUT':
            applyWrite(path, body, false);
            return answer(res, 200, body);
          case 'PATCH':
            applyWrite(path, body, true);
            return answer(res, 200, body);
          case 'POST': {
            const key = refAt(path).push().key;
            applyWrite(`${path}/${key}`, body, false);
            return answer(res, 200, { name: key });
          }
          case 'DELETE':
            applyWrite(path, null, false);
            return answer(res, 200, null);
          default:
            return answer(res, 405, { error: 'Method not allowed' });
        }
      } catch (error) {
        return answer(res, 500, { error: String(error?.message ?? error) });
      }
    });
  });

  return {
    port: actualPort,
    url: `http://${host}:${actualPort}?ns=${encodeURIComponent(namespace)}`,
    server: fb,
    async close() {
      for (const client of fb.wss.clients) client.terminate();
      await new Promise((resolve) => fb.wss.close(() => resolve()));
      httpServer.closeAllConnections?.();
      await new Promise((resolve) => httpServer.close(() => resolve()));
      fb.app.delete().catch(() => {});
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const option = (name) => {
    const index = process.argv.indexOf(name);
    return index > 0 ? process.argv[index + 1] : undefined;
  };
  const rulesFile = option('--rules');
  const running = await serveRealtimeDb({
    port: Number(option('--port') ?? 0),
    rules: rulesFile ? JSON.parse(readFileSync(rulesFile, 'utf8')) : null,
  });
  process.stdout.write(`LISTENING ${running.port}\n`);
  const stop = () => running.close().finally(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  // Ends with the test run that started it.
  process.stdin.on('end', stop);
  process.stdin.resume();
}
