// Loopback stand-in for the hosted cloud identity and storage services, on 127.0.0.1:
//
//   import { startCloudStandin } from '<repo>/tests/standins/cloud.mjs';
//   const cloud = await startCloudStandin();
//   cloud.env           // VITE_* base addresses of every role, for a test build
//   cloud.requests      // log of every request
//   cloud.inject({ path: '/drive/v3/files', status: 503, times: 2 })
//   await cloud.stop();
//
// Each role is served under a path prefix of its own (`/google-oauth2`, `/dropbox-api`, ...), so one
// server stands in for every host. The identity roles speak the OAuth 2 authorization-code flow
// with PKCE (S256): the authorize page redirects back with code and state (or with
// error=access_denied when consent is refused), the token endpoint checks client, redirect address
// and verifier, refresh tokens are single use and rotate, and tokens can be revoked.
import { loopbackServer } from './listening.mjs';
import crypto from 'node:crypto';

export const ROLES = {
  googleAccounts: ['/google-accounts', 'VITE_GOOGLE_ACCOUNTS_URL'],
  googleOAuth2: ['/google-oauth2', 'VITE_GOOGLE_OAUTH2_URL'],
  googleApis: ['/google-apis', 'VITE_GOOGLE_APIS_URL'],
  dropboxWeb: ['/dropbox-web', 'VITE_DROPBOX_WEB_URL'],
  dropboxApi: ['/dropbox-api', 'VITE_DROPBOX_API_URL'],
  dropboxContent: ['/dropbox-content', 'VITE_DROPBOX_CONTENT_URL'],
  boxAccount: ['/box-account', 'VITE_BOX_ACCOUNT_URL'],
  boxApi: ['/box-api', 'VITE_BOX_API_URL'],
  boxUpload: ['/box-upload', 'VITE_BOX_UPLOAD_URL'],
  msLogin: ['/ms-login', 'VITE_MS_LOGIN_URL'],
  graph: ['/graph', 'VITE_GRAPH_URL'],
};

const PROVIDER_OF_ROLE = {
  googleAccounts: 'google',
  googleOAuth2: 'google',
  googleApis: 'google',
  dropboxWeb: 'dropbox',
  dropboxApi: 'dropbox',
  dropboxContent: 'dropbox',
  boxAccount: 'box',
  boxApi: 'box',
  boxUpload: 'box',
  msLogin: 'onedrive',
  graph: 'onedrive',
};

// Authorize and token paths per provider, relative to the role prefix.
const IDENTITY = {
  google: { authorize: ['googleAccounts', '/o/oauth2/v2/auth'], token: ['googleOAuth2', '/token'], revoke: ['googleOAuth2', '/revoke'] },
  dropbox: { authorize: ['dropboxWeb', '/oauth2/authorize'], token: ['dropboxApi', '/oauth2/token'], revoke: ['dropboxApi', '/2/auth/token/revoke'] },
  box: { authorize: ['boxAccount', '/api/oauth2/authorize'], token: ['boxApi', '/oauth2/token'], revoke: ['boxApi', '/oauth2/revoke'] },
  onedrive: {
    authorize: ['msLogin', '/consumers/oauth2/v2.0/authorize'],
    token: ['msLogin', '/consumers/oauth2/v2.0/token'],
    revoke: ['msLogin', '/consumers/oauth2/v2.0/logout'],
  },
};

const random = (n = 24) => crypto.randomBytes(n).toString('base64url');
const s256 = (verifier) => crypto.createHash('sha256').update(verifier).digest('base64url');

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function corsHeaders(req) {
  return {
    'Access-Control-Allow-Origin': req.headers.origin ?? '*',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers':
      req.headers['access-control-request-headers'] ?? 'Authorization, Content-Type, Dropbox-API-Arg, Accept',
    'Access-Control-Expose-Headers': 'Dropbox-API-Result, Retry-After, Location',
    'Access-Control-Max-Age': '600',
  };
}

/**
 * Starts the stand-in. Options:
 *   clients: { [provider]: { clientId, clientSecret?, requireSecret? } } (defaults for all four)
 *   accessTokenLifetime: seconds (3600)
 */
export async function startCloudStandin(options = {}) {
  const clients = {
    google: { clientId: 'google-client-0123456789.apps.googleusercontent.com', clientSecret: 'GOCSPX-standin-secret' },
    dropbox: { clientId: 'dropboxappkey01', clientSecret: 'dropboxsecret01' },
    box: { clientId: 'boxclientid0123456789abcdefghijk', clientSecret: 'boxclientsecret0123456789abcdefg' },
    onedrive: { clientId: '01234567-89ab-cdef-0123-456789abcdef' },
    ...options.clients,
  };
  const lifetime = options.accessTokenLifetime ?? 3600;
  const requests = [];
  const faults = [];
  const codes = new Map(); // code -> { provider, clientId, redirectUri, challenge, scope }
  const accessTokens = new Map(); // token -> { provider, clientId, expiresAt, revoked }
  const refreshTokens = new Map(); // token -> { provider, clientId, scope, used }
  const routes = []; // { method, role, pattern (RegExp on the path after the prefix), handler }
  const state = { consent: 'approve', onAuthorize: null };

  function issue(provider, clientId, scope) {
    const access = `at-${provider}-${random()}`;
    const refresh = `rt-${provider}-${random()}`;
    accessTokens.set(access, { provider, clientId, expiresAt: Date.now() + lifetime * 1000 });
    refreshTokens.set(refresh, { provider, clientId, scope, used: false });
    return { access, refresh };
  }

  function send(res, req, status, body, headers = {}) {
    const isBuffer = Buffer.isBuffer(body);
    const text = body === undefined ? '' : isBuffer || typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, {
      ...corsHeaders(req),
      ...(body !== undefined && !isBuffer && typeof body !== 'string' ? { 'Content-Type': 'application/json' } : {}),
      ...headers,
    });
    res.end(text);
  }

  /** The token record behind the request's bearer token, or null after answering 401. */
  function bearer(req, res, provider) {
    const header = req.headers.authorization ?? '';
    const token = header.replace(/^Bearer\s+/i, '');
    const record = accessTokens.get(token);
    if (!record || record.revoked || record.provider !== provider || record.expiresAt <= Date.now()) {
      send(res, req, 401, { error: 'invalid_token', error_description: 'The access token is missing, expired or revoked' });
      return null;
    }
    return record;
  }

  function route(method, role, pattern, handler) {
    routes.push({ method, role, pattern, handler });
  }

  // --- identity -------------------------------------------------------------------------------
  for (const [provider, paths] of Object.entries(IDENTITY)) {
    route('GET', paths.authorize[0], new RegExp(`^${paths.authorize[1]}$`), (req, res, url) => {
      const q = url.searchParams;
      const client = clients[provider];
      const redirect = q.get('redirect_uri');
      if (q.get('client_id') !== client.clientId || !redirect || q.get('response_type') !== 'code') {
        return send(res, req, 400, 'unknown client or bad request', { 'Content-Type': 'text/plain' });
      }
      if (q.get('code_challenge_method') !== 'S256' || !q.get('code_challenge')) {
        return send(res, req, 400, 'PKCE with S256 is required', { 'Content-Type': 'text/plain' });
      }
      state.onAuthorize?.({ provider, query: Object.fromEntries(q) });
      const back = new URL(redirect);
      if (state.consent === 'deny') {
        back.searchParams.set('error', 'access_denied');
        back.searchParams.set('error_description', 'The user denied access');
      } else {
        const code = `code-${random(12)}`;
        codes.set(code, {
          provider,
          clientId: client.clientId,
          redirectUri: redirect,
          challenge: q.get('code_challenge'),
          scope: q.get('scope') ?? '',
          nonce: q.get('nonce'),
        });
        back.searchParams.set('code', code);
      }
      if (q.get('state') !== null) back.searchParams.set('state', state.consent === 'wrong-state' ? 'forged-state-value' : q.get('state'));
      // response_mode=fragment (the Microsoft identity platform's browser sign-ins) answers in the hash.
      if (q.get('response_mode') === 'fragment') {
        back.hash = back.searchParams.toString();
        back.search = '';
      }
      res.writeHead(302, { Location: back.toString(), ...corsHeaders(req) });
      res.end();
    });

    route('POST', paths.token[0], new RegExp(`^${paths.token[1]}$`), async (req, res, url, body) => {
      const form = new URLSearchParams(body.toString('utf8'));
      const client = clients[provider];
      const bad = (error, description, status = 400) => send(res, req, status, { error, error_description: description });
      if (form.get('client_id') && form.get('client_id') !== client.clientId) return bad('invalid_client', 'Unknown client', 401);
      if (form.get('client_secret') && client.clientSecret && form.get('client_secret') !== client.clientSecret) {
        return bad('invalid_client', 'Client authentication failed', 401);
      }
      if (client.requireSecret && !form.get('client_secret')) return bad('invalid_client', 'Client secret required', 401);
      const grant = form.get('grant_type');
      if (grant === 'authorization_code') {
        const record = codes.get(form.get('code') ?? '');
        if (!record || record.provider !== provider) return bad('invalid_grant', 'Unknown or used authorization code');
        codes.delete(form.get('code'));
        if (record.redirectUri !== form.get('redirect_uri')) return bad('invalid_grant', 'Redirect address does not match');
        if (s256(form.get('code_verifier') ?? '') !== record.challenge) return bad('invalid_grant', 'PKCE verification failed');
        const { access, refresh } = issue(provider, client.clientId, record.scope);
        const answer = { access_token: access, refresh_token: refresh, expires_in: lifetime, token_type: 'Bearer', scope: record.scope || undefined };
        if (provider === 'onedrive') Object.assign(answer, microsoftIdentity(client.clientId, record.nonce));
        return send(res, req, 200, answer);
      }
      if (grant === 'refresh_token') {
        const token = form.get('refresh_token') ?? '';
        const record = refreshTokens.get(token);
        if (!record || record.used || record.provider !== provider) return bad('invalid_grant', 'Refresh token is invalid or was already used');
        record.used = true;
        const { access, refresh } = issue(provider, client.clientId, record.scope);
        return send(res, req, 200, { access_token: access, refresh_token: refresh, expires_in: lifetime, token_type: 'Bearer' });
      }
      return bad('unsupported_grant_type', `Unsupported grant type: ${grant}`);
    });

    route('POST', paths.revoke[0], new RegExp(`^${paths.revoke[1]}$`), (req, res, url, body) => {
      if (url.searchParams.has('token')) return send(res, req, 400, { error: 'invalid_request', error_description: 'The token belongs in the body' });
      const form = new URLSearchParams(body.toString('utf8'));
      const header = (req.headers.authorization ?? '').replace(/^Bearer\s+/i, '');
      const token = form.get('token') ?? header;
      const access = accessTokens.get(token);
      if (access) access.revoked = true;
      const refresh = refreshTokens.get(token);
      if (refresh) refresh.used = true;
      return send(res, req, 200, provider === 'dropbox' ? null : {});
    });
  }

  // The Microsoft identity platform's sign-in answer for a personal account: an (unsigned) ID
  // token carrying the request's nonce, and the client info the browser library keys its cache by.
  const CONSUMERS_TENANT = '9188040d-6c67-4c5b-b112-36a304b66dad';
  function microsoftIdentity(clientId, nonce) {
    const now = Math.floor(Date.now() / 1000);
    const b64 = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');
    const claims = {
      aud: clientId,
      iss: `https://login.microsoftonline.com/${CONSUMERS_TENANT}/v2.0`,
      iat: now,
      nbf: now,
      exp: now + lifetime,
      name: 'Stand-in User',
      oid: '00000000-0000-0000-1111-222233334444',
      preferred_username: 'user@example.invalid',
      sub: 'standin-subject',
      tid: CONSUMERS_TENANT,
      ver: '2.0',
      ...(nonce ? { nonce } : {}),
    };
    return {
      id_token: `${b64({ typ: 'JWT', alg: 'none' })}.${b64(claims)}.`,
      client_info: b64({ uid: claims.oid, utid: CONSUMERS_TENANT }),
      ext_expires_in: lifetime,
    };
  }
  route('GET', 'msLogin', /^\/consumers\/v2\.0\/\.well-known\/openid-configuration$/, (req, res) => {
    const base = `${origin}/ms-login/consumers`;
    send(res, req, 200, {
      authorization_endpoint: `${base}/oauth2/v2.0/authorize`,
      token_endpoint: `${base}/oauth2/v2.0/token`,
      end_session_endpoint: `${base}/oauth2/v2.0/logout`,
      issuer: `https://login.microsoftonline.com/${CONSUMERS_TENANT}/v2.0`,
      jwks_uri: `${base}/discovery/v2.0/keys`,
      response_modes_supported: ['query', 'fragment', 'form_post'],
      scopes_supported: ['openid', 'profile', 'email', 'offline_access'],
    });
  });

  // --- token probes -------------------------------------------------------------------------------
  route('GET', 'googleApis', /^\/oauth2\/v1\/tokeninfo$/, (req, res) => {
    const record = bearer(req, res, 'google');
    if (record) send(res, req, 200, { audience: record.clientId, expires_in: Math.floor((record.expiresAt - Date.now()) / 1000) });
  });
  route('POST', 'dropboxApi', /^\/2\/users\/get_current_account$/, (req, res) => {
    if (bearer(req, res, 'dropbox')) send(res, req, 200, { account_id: 'dbid:standin', email: 'user@example.invalid' });
  });
  route('GET', 'boxApi', /^\/2\.0\/users\/me$/, (req, res) => {
    if (bearer(req, res, 'box')) send(res, req, 200, { id: '1', type: 'user' });
  });
  route('GET', 'graph', /^\/v1\.0\/me\/drive\/special\/approot$/, (req, res) => {
    if (bearer(req, res, 'onedrive')) send(res, req, 200, graphItem(graph.get('approot')));
  });

  // --- Google Drive v3 (the subset the provider uses) ----------------------------------------
  const drive = new Map(); // id -> { id, name, mimeType, parents, content: Buffer, modifiedTime, trashed }
  let driveSeq = 0;
  const driveFields = (f) => ({
    id: f.id,
    name: f.name,
    mimeType: f.mimeType,
    modifiedTime: f.modifiedTime,
    size: f.mimeType === 'application/vnd.google-apps.folder' ? undefined : String(f.content.length),
    webContentLink: `https://drive.invalid/uc?id=${f.id}&export=download`,
  });
  function driveCreate(meta, content = Buffer.alloc(0)) {
    const id = `drv${++driveSeq}${random(6)}`;
    const file = {
      id,
      name: meta.name,
      mimeType: meta.mimeType ?? 'application/octet-stream',
      parents: meta.parents ?? ['root'],
      content,
      modifiedTime: new Date().toISOString(),
      trashed: false,
    };
    drive.set(id, file);
    return file;
  }
  function driveQuery(q) {
    const clauses = q.split(/\s+and\s+/);
    return (f) =>
      clauses.every((c) => {
        let m;
        if ((m = /^name\s*=\s*'(.*)'$/.exec(c))) return f.name === m[1];
        if ((m = /^mimeType\s*=\s*'(.*)'$/.exec(c))) return f.mimeType === m[1];
        if ((m = /^'?(.*?)'?\s+in\s+parents$/.exec(c))) return f.parents.includes(m[1]);
        if ((m = /^parents\s+in\s+'(.*)'$/.exec(c))) return f.parents.includes(m[1]);
        if ((m = /^trashed\s*=\s*(true|false)$/.exec(c))) return String(f.trashed) === m[1];
        throw new Error(`unsupported query clause: ${c}`);
      });
  }
  route('GET', 'googleApis', /^\/drive\/v3\/files$/, (req, res, url) => {
    if (!bearer(req, res, 'google')) return;
    const q = url.searchParams.get('q') ?? 'trashed=false';
    const size = Number(url.searchParams.get('pageSize') ?? 100);
    const start = Number(url.searchParams.get('pageToken') ?? 0);
    const all = [...drive.values()].filter(driveQuery(q));
    const page = all.slice(start, start + size).map(driveFields);
    const answer = { files: page };
    if (start + size < all.length) answer.nextPageToken = String(start + size);
    send(res, req, 200, answer);
  });
  route('POST', 'googleApis', /^\/drive\/v3\/files$/, (req, res, url, body) => {
    if (!bearer(req, res, 'google')) return;
    send(res, req, 200, driveFields(driveCreate(JSON.parse(body.toString('utf8')))));
  });
  route('POST', 'googleApis', /^\/upload\/drive\/v3\/files$/, (req, res, url, body) => {
    if (!bearer(req, res, 'google')) return;
    const type = req.headers['content-type'] ?? '';
    const boundary = /boundary=(.+)$/.exec(type)?.[1];
    if (url.searchParams.get('uploadType') !== 'multipart' || !boundary) return send(res, req, 400, { error: { message: 'multipart expected' } });
    // Parts: CRLF--b CRLF headers CRLF CRLF body ... CRLF--b--
    const delimiter = Buffer.from(`\r\n--${boundary}`);
    const parts = [];
    let at = body.indexOf(delimiter);
    while (at >= 0) {
      const next = body.indexOf(delimiter, at + delimiter.length);
      if (next < 0) break;
      parts.push(body.subarray(at + delimiter.length + 2, next));
      at = next;
    }
    const split = (part) => {
      const gap = part.indexOf('\r\n\r\n');
      return { headers: part.subarray(0, gap).toString('utf8'), data: part.subarray(gap + 4) };
    };
    if (parts.length !== 2) return send(res, req, 400, { error: { message: `expected 2 parts, got ${parts.length}` } });
    const meta = JSON.parse(split(parts[0]).data.toString('utf8'));
    const media = split(parts[1]);
    const mediaType = /Content-Type:\s*(.+)/i.exec(media.headers)?.[1]?.trim();
    send(res, req, 200, driveFields(driveCreate({ ...meta, mimeType: meta.mimeType ?? mediaType }, Buffer.from(media.data))));
  });
  route('PATCH', 'googleApis', /^\/upload\/drive\/v3\/files\/([^/]+)$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'google')) return;
    const file = drive.get(decodeURIComponent(m[1]));
    if (!file || file.trashed) return send(res, req, 404, { error: { code: 404, message: 'File not found' } });
    file.content = Buffer.from(body);
    file.modifiedTime = new Date().toISOString();
    send(res, req, 200, driveFields(file));
  });
  route('GET', 'googleApis', /^\/drive\/v3\/files\/([^/]+)$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'google')) return;
    const file = drive.get(decodeURIComponent(m[1]));
    if (!file || file.trashed) return send(res, req, 404, { error: { code: 404, message: 'File not found' } });
    if (url.searchParams.get('alt') !== 'media') return send(res, req, 200, driveFields(file));
    send(res, req, 200, file.content, { 'Content-Type': file.mimeType });
  });
  route('DELETE', 'googleApis', /^\/drive\/v3\/files\/([^/]+)$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'google')) return;
    const id = decodeURIComponent(m[1]);
    if (!drive.delete(id)) return send(res, req, 404, { error: { code: 404, message: 'File not found' } });
    send(res, req, 204);
  });

  // Page sizes of the listings (small values exercise the continuation of each service).
  const limits = { dropbox: 1000, box: 1000, graph: 200, ...options.limits };
  const asciiJson = (value) => JSON.stringify(value).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  const modified = () => new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');

  // --- Dropbox v2 (files and content endpoints) ------------------------------------------------
  const dbx = new Map(); // lower-case path -> { tag, id, name, path_display, content, server_modified }
  const cursors = new Map();
  let dbxSeq = 0;
  dbx.set('', { tag: 'folder', id: 'id:root', name: '', path_display: '' });
  const dbxMeta = (e) =>
    e.tag === 'folder'
      ? { '.tag': 'folder', id: e.id, name: e.name, path_lower: e.path_display.toLowerCase(), path_display: e.path_display }
      : { '.tag': 'file', id: e.id, name: e.name, path_lower: e.path_display.toLowerCase(), path_display: e.path_display, server_modified: e.server_modified, client_modified: e.server_modified, size: e.content.length };
  const dbxError = (res, req, summary) => send(res, req, 409, { error_summary: summary, error: { '.tag': summary.split('/')[0] } });
  const parentOf = (path) => path.slice(0, path.lastIndexOf('/'));
  function dbxArg(req, res) {
    const raw = req.headers['dropbox-api-arg'];
    if (typeof raw !== 'string') return send(res, req, 400, 'Error in call: missing Dropbox-API-Arg', { 'Content-Type': 'text/plain' }), null;
    if (/[^\x20-\x7e]/.test(raw)) {
      send(res, req, 400, 'Error in call: Dropbox-API-Arg must be ASCII; escape other characters as \\uXXXX', { 'Content-Type': 'text/plain' });
      return null;
    }
    return JSON.parse(raw);
  }
  const dbxJson = (body) => JSON.parse(body.toString('utf8') || 'null');
  route('POST', 'dropboxApi', /^\/2\/files\/get_metadata$/, (req, res, url, body) => {
    if (!bearer(req, res, 'dropbox')) return;
    const e = dbx.get(dbxJson(body).path.toLowerCase());
    if (!e) return dbxError(res, req, 'path/not_found/..');
    send(res, req, 200, dbxMeta(e));
  });
  route('POST', 'dropboxApi', /^\/2\/files\/create_folder_v2$/, (req, res, url, body) => {
    if (!bearer(req, res, 'dropbox')) return;
    const { path } = dbxJson(body);
    if (dbx.has(path.toLowerCase())) return dbxError(res, req, 'path/conflict/folder/..');
    const e = { tag: 'folder', id: `id:${++dbxSeq}`, name: path.split('/').pop(), path_display: path };
    dbx.set(path.toLowerCase(), e);
    send(res, req, 200, { metadata: dbxMeta(e) });
  });
  function dbxPage(req, res, entries, start) {
    const page = entries.slice(start, start + limits.dropbox);
    const more = start + limits.dropbox < entries.length;
    const answer = { entries: page.map(dbxMeta), has_more: more, cursor: `cursor-${random(6)}` };
    cursors.set(answer.cursor, { entries, next: start + limits.dropbox });
    send(res, req, 200, answer);
  }
  route('POST', 'dropboxApi', /^\/2\/files\/list_folder$/, (req, res, url, body) => {
    if (!bearer(req, res, 'dropbox')) return;
    const folder = dbxJson(body).path.toLowerCase();
    if (!dbx.has(folder)) return dbxError(res, req, 'path/not_found/..');
    const entries = [...dbx.entries()].filter(([k]) => k !== folder && parentOf(k) === folder).map(([, e]) => e);
    dbxPage(req, res, entries, 0);
  });
  route('POST', 'dropboxApi', /^\/2\/files\/list_folder\/continue$/, (req, res, url, body) => {
    if (!bearer(req, res, 'dropbox')) return;
    const c = cursors.get(dbxJson(body).cursor);
    if (!c) return dbxError(res, req, 'reset/..');
    dbxPage(req, res, c.entries, c.next);
  });
  route('POST', 'dropboxApi', /^\/2\/files\/delete_v2$/, (req, res, url, body) => {
    if (!bearer(req, res, 'dropbox')) return;
    const key = dbxJson(body).path.toLowerCase();
    const e = dbx.get(key);
    if (!e) return dbxError(res, req, 'path_lookup/not_found/..');
    dbx.delete(key);
    send(res, req, 200, { metadata: dbxMeta(e) });
  });
  route('POST', 'dropboxContent', /^\/2\/files\/download$/, (req, res) => {
    if (!bearer(req, res, 'dropbox')) return;
    const arg = dbxArg(req, res);
    if (!arg) return;
    const e = dbx.get(arg.path.toLowerCase());
    if (!e || e.tag !== 'file') return dbxError(res, req, 'path/not_found/..');
    send(res, req, 200, e.content, { 'Content-Type': 'application/octet-stream', 'Dropbox-API-Result': asciiJson(dbxMeta(e)) });
  });
  route('POST', 'dropboxContent', /^\/2\/files\/upload$/, (req, res, url, body) => {
    if (!bearer(req, res, 'dropbox')) return;
    const arg = dbxArg(req, res);
    if (!arg) return;
    const key = arg.path.toLowerCase();
    if (!dbx.has(parentOf(key))) return dbxError(res, req, 'path/not_found/..');
    const existing = dbx.get(key);
    if (existing && arg.mode === 'add') return dbxError(res, req, 'path/conflict/file/..');
    const e = existing ?? { tag: 'file', id: `id:${++dbxSeq}`, name: arg.path.split('/').pop(), path_display: arg.path };
    e.content = Buffer.from(body);
    e.server_modified = modified();
    dbx.set(key, e);
    send(res, req, 200, dbxMeta(e));
  });
  // The browser class posts its token requests to the web host.
  route('POST', 'dropboxWeb', /^\/oauth2\/token$/, (req, res, url, body) => {
    const r = routes.find((x) => x.role === 'dropboxApi' && x.method === 'POST' && x.pattern.test('/oauth2/token'));
    return r.handler(req, res, url, body);
  });

  // --- Box 2.0 (folders, files, uploads) ---------------------------------------------------------
  const box = new Map(); // id -> { type, id, name, parent, content, modified_at }
  let boxSeq = 100;
  box.set('0', { type: 'folder', id: '0', name: 'All Files', parent: null });
  const boxItem = (e) => ({ type: e.type, id: e.id, name: e.name, modified_at: e.modified_at, size: e.content ? e.content.length : 0 });
  const boxError = (res, req, status, code, message, extra = {}) => send(res, req, status, { type: 'error', status, code, message, ...extra });
  const boxChildren = (id) => [...box.values()].filter((e) => e.parent === id);
  route('GET', 'boxApi', /^\/2\.0\/folders\/([^/]+)\/items$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'box')) return;
    if (!box.has(m[1])) return boxError(res, req, 404, 'not_found', 'Not Found');
    const all = boxChildren(m[1]);
    const limit = Math.min(Number(url.searchParams.get('limit') ?? 100), limits.box);
    const offset = Number(url.searchParams.get('offset') ?? 0);
    send(res, req, 200, { total_count: all.length, offset, limit, entries: all.slice(offset, offset + limit).map(boxItem) });
  });
  route('POST', 'boxApi', /^\/2\.0\/folders$/, (req, res, url, body) => {
    if (!bearer(req, res, 'box')) return;
    const { name, parent } = JSON.parse(body.toString('utf8'));
    const clash = boxChildren(parent.id).find((e) => e.name === name);
    if (clash) return boxError(res, req, 409, 'item_name_in_use', 'Item with the same name already exists', { context_info: { conflicts: [boxItem(clash)] } });
    const e = { type: 'folder', id: String(++boxSeq), name, parent: parent.id, modified_at: modified() };
    box.set(e.id, e);
    send(res, req, 201, boxItem(e));
  });
  route('GET', 'boxApi', /^\/2\.0\/files\/([^/]+)$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'box')) return;
    const e = box.get(m[1]);
    if (!e || e.type !== 'file') return boxError(res, req, 404, 'not_found', 'Not Found');
    send(res, req, 200, boxItem(e));
  });
  route('GET', 'boxApi', /^\/2\.0\/files\/([^/]+)\/content$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'box')) return;
    const e = box.get(m[1]);
    if (!e || e.type !== 'file') return boxError(res, req, 404, 'not_found', 'Not Found');
    send(res, req, 200, e.content, { 'Content-Type': 'application/octet-stream' });
  });
  route('DELETE', 'boxApi', /^\/2\.0\/files\/([^/]+)$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'box')) return;
    if (!box.delete(m[1])) return boxError(res, req, 404, 'not_found', 'Not Found');
    send(res, req, 204);
  });
  function formParts(req, body) {
    const boundary = /boundary=(?:"([^"]+)"|([^;]+))/.exec(req.headers['content-type'] ?? '');
    if (!boundary) return null;
    const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
    const parts = {};
    let at = body.indexOf(delimiter);
    while (at >= 0) {
      const start = at + delimiter.length;
      if (body.subarray(start, start + 2).toString() === '--') break;
      const next = body.indexOf(delimiter, start);
      if (next < 0) break;
      const part = body.subarray(start + 2, next - 2);
      const gap = part.indexOf('\r\n\r\n');
      const head = part.subarray(0, gap).toString('utf8');
      const name = /name="([^"]*)"/.exec(head)?.[1];
      parts[name] = { head, data: part.subarray(gap + 4), filename: /filename="([^"]*)"/.exec(head)?.[1] };
      at = next;
    }
    return parts;
  }
  route('POST', 'boxUpload', /^\/api\/2\.0\/files\/content$/, (req, res, url, body) => {
    if (!bearer(req, res, 'box')) return;
    const parts = formParts(req, body);
    if (!parts?.attributes || !parts.file) return boxError(res, req, 400, 'bad_request', 'attributes and file parts are required');
    const attributes = JSON.parse(parts.attributes.data.toString('utf8'));
    const clash = boxChildren(attributes.parent.id).find((e) => e.name === attributes.name);
    if (clash) return boxError(res, req, 409, 'item_name_in_use', 'Item with the same name already exists', { context_info: { conflicts: { type: 'file', id: clash.id, name: clash.name } } });
    const e = { type: 'file', id: String(++boxSeq), name: attributes.name, parent: attributes.parent.id, content: Buffer.from(parts.file.data), modified_at: modified() };
    box.set(e.id, e);
    send(res, req, 201, { total_count: 1, entries: [boxItem(e)] });
  });
  route('POST', 'boxUpload', /^\/api\/2\.0\/files\/([^/]+)\/content$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'box')) return;
    const e = box.get(m[1]);
    if (!e || e.type !== 'file') return boxError(res, req, 404, 'not_found', 'Not Found');
    const parts = formParts(req, body);
    if (!parts?.file) return boxError(res, req, 400, 'bad_request', 'file part is required');
    e.content = Buffer.from(parts.file.data);
    e.modified_at = modified();
    send(res, req, 201, { total_count: 1, entries: [boxItem(e)] });
  });

  // --- Microsoft Graph v1.0 (the application folder) --------------------------------------------
  const graph = new Map(); // id -> { id, name, parent, folder?, content, mimeType, lastModifiedDateTime }
  let graphSeq = 0;
  graph.set('approot', { id: 'approot', name: 'Rizurazede', parent: null, folder: true });
  const graphItem = (e) =>
    e.folder
      ? { id: e.id, name: e.name, folder: { childCount: [...graph.values()].filter((x) => x.parent === e.id).length }, lastModifiedDateTime: e.lastModifiedDateTime }
      : { id: e.id, name: e.name, size: e.content.length, lastModifiedDateTime: e.lastModifiedDateTime, file: { mimeType: e.mimeType } };
  const graphError = (res, req, status, code, message) => send(res, req, status, { error: { code, message } });
  route('GET', 'graph', /^\/v1\.0\/me\/drive\/items\/([^/:]+)\/children$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'onedrive')) return;
    if (!graph.get(m[1])?.folder) return graphError(res, req, 404, 'itemNotFound', 'Item not found');
    const all = [...graph.values()].filter((e) => e.parent === m[1]);
    const skip = Number(url.searchParams.get('$skiptoken') ?? 0);
    const answer = { value: all.slice(skip, skip + limits.graph).map(graphItem) };
    if (skip + limits.graph < all.length) answer['@odata.nextLink'] = `${origin}/graph/v1.0/me/drive/items/${m[1]}/children?$skiptoken=${skip + limits.graph}`;
    send(res, req, 200, answer);
  });
  route('GET', 'graph', /^\/v1\.0\/me\/drive\/items\/([^/:]+)$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'onedrive')) return;
    const e = graph.get(m[1]);
    if (!e) return graphError(res, req, 404, 'itemNotFound', 'Item not found');
    send(res, req, 200, graphItem(e));
  });
  route('GET', 'graph', /^\/v1\.0\/me\/drive\/items\/([^/:]+)\/content$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'onedrive')) return;
    const e = graph.get(m[1]);
    if (!e || e.folder) return graphError(res, req, 404, 'itemNotFound', 'Item not found');
    send(res, req, 200, e.content, { 'Content-Type': e.mimeType });
  });
  const graphStore = (e, req, body) => {
    e.content = Buffer.from(body);
    e.mimeType = (req.headers['content-type'] ?? 'application/octet-stream').split(';')[0];
    e.lastModifiedDateTime = modified();
  };
  route('PUT', 'graph', /^\/v1\.0\/me\/drive\/items\/([^/:]+)\/content$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'onedrive')) return;
    const e = graph.get(m[1]);
    if (!e || e.folder) return graphError(res, req, 404, 'itemNotFound', 'Item not found');
    graphStore(e, req, body);
    send(res, req, 200, graphItem(e));
  });
  route('PUT', 'graph', /^\/v1\.0\/me\/drive\/items\/([^/:]+):\/(.+):\/content$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'onedrive')) return;
    if (!graph.get(m[1])?.folder) return graphError(res, req, 404, 'itemNotFound', 'Item not found');
    const name = decodeURIComponent(m[2]);
    let e = [...graph.values()].find((x) => x.parent === m[1] && x.name === name);
    // As the service: "fail" refuses a name that a file of the folder holds (the default replaces it).
    if (e && url.searchParams.get('@microsoft.graph.conflictBehavior') === 'fail') {
      return graphError(res, req, 409, 'nameAlreadyExists', 'The specified item name already exists.');
    }
    const created = !e;
    e ??= { id: `item${++graphSeq}`, name, parent: m[1] };
    graph.set(e.id, e);
    graphStore(e, req, body);
    send(res, req, created ? 201 : 200, graphItem(e));
  });
  route('DELETE', 'graph', /^\/v1\.0\/me\/drive\/items\/([^/:]+)$/, (req, res, url, body, m) => {
    if (!bearer(req, res, 'onedrive')) return;
    if (!graph.delete(m[1])) return graphError(res, req, 404, 'itemNotFound', 'Item not found');
    send(res, req, 204);
  });

  // --- server ---------------------------------------------------------------------------------------
  function takeFault(method, path) {
    const i = faults.findIndex(
      (f) => (!f.method || f.method === method) && (f.path instanceof RegExp ? f.path.test(path) : path.startsWith(f.path)),
    );
    if (i < 0) return null;
    const fault = faults[i];
    if (--fault.times <= 0) faults.splice(i, 1);
    return fault;
  }

  const server = loopbackServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const body = await readBody(req);
    const entry = { method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers, body };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, corsHeaders(req));
      return res.end();
    }
    requests.push(entry);
    const fault = takeFault(req.method, url.pathname);
    if (fault) {
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      if (fault.drop) return req.socket.destroy();
      if (fault.status) {
        const headers = fault.retryAfter !== undefined ? { 'Retry-After': String(fault.retryAfter) } : {};
        return send(res, req, fault.status, fault.body ?? { error: { code: fault.status, message: `Injected ${fault.status}` } }, headers);
      }
    }
    for (const [role, [prefix]] of Object.entries(ROLES)) {
      if (!url.pathname.startsWith(`${prefix}/`)) continue;
      const rest = url.pathname.slice(prefix.length);
      for (const r of routes) {
        if (r.role !== role || r.method !== req.method) continue;
        const match = r.pattern.exec(rest);
        if (!match) continue;
        try {
          return await r.handler(req, res, url, body, match, PROVIDER_OF_ROLE[role]);
        } catch (error) {
          return send(res, req, 500, { error: 'standin_failure', error_description: String(error?.stack ?? error) });
        }
      }
    }
    send(res, req, 404, { error: 'not_found', error_description: `No route for ${req.method} ${url.pathname}` });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;
  const env = {};
  const endpoints = {};
  for (const [role, [prefix, variable]] of Object.entries(ROLES)) {
    env[variable] = `${origin}${prefix}`;
    endpoints[role] = `${origin}${prefix}`;
  }

  return {
    port,
    origin,
    env,
    endpoints,
    clients,
    requests,
    route,
    send,
    bearer,
    /** The Drive stand-in's files, and a way to place one directly. */
    limits,
    dropbox: { entries: dbx },
    box: { items: box },
    graph: { items: graph },
    drive: { files: drive, create: (meta, content) => driveCreate(meta, content === undefined ? undefined : Buffer.from(content)) },
    /** 'approve' (default), 'deny' (error=access_denied) or 'wrong-state' (a forged state). */
    setConsent(mode) {
      state.consent = mode;
    },
    onAuthorize(fn) {
      state.onAuthorize = fn;
    },
    /** Queues a fault for the next `times` matching requests (path prefix or RegExp). */
    inject(fault) {
      faults.push({ times: 1, ...fault });
    },
    /** Issues a token pair directly, as if the user had signed in. */
    issueTokens(provider, scope = '') {
      return issue(provider, clients[provider].clientId, scope);
    },
    expireAccessTokens() {
      for (const record of accessTokens.values()) record.expiresAt = Date.now() - 1;
    },
    isRevoked(token) {
      return !!(accessTokens.get(token)?.revoked || refreshTokens.get(token)?.used);
    },
    requestsTo(pathPart) {
      return requests.filter((r) => r.path.includes(pathPart));
    },
    stop() {
      return new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      });
    },
  };
}
