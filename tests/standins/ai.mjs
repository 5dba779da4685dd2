// Loopback stand-in for KevoAI's four agents on 127.0.0.1, one server for all of them:
//
//   import { startAIStandin } from '<repo>/tests/standins/ai.mjs';
//   const ai = await startAIStandin();
//   ai.url              // base address: the Ollama / Claude / Bedrock host of a test configuration
//   ai.env              // VITE_* base addresses of the hosted agents, for a test build
//   ai.requests         // every request: method, path, headers, body (parsed JSON), agent
//   ai.respond = (req) => 'text'                 // the reply text (default: echoes the user prompt)
//   ai.inject({ agent: 'claude', status: 529, body: '...', times: 1, delayMs: 0 })
//   await ai.stop();
//
// Request shapes and replies follow the vendors' HTTP APIs:
//   Ollama   POST /api/chat                            -> { model, message: { role, content }, done }
//   Gemini   POST /v1beta/models/<model>:generateContent (x-goog-api-key) -> { candidates: [...] }
//   Claude   POST /v1/messages (x-api-key, anthropic-version) -> { content: [{ type: 'text', text }] }
//   Bedrock  POST /model/<model id>/converse            -> { output: { message: { content: [{ text }] } } }
// Missing credentials are answered as the services do (401/403 with their error bodies).
import { loopbackServer } from './listening.mjs';

function agentOf(method, path) {
  if (method !== 'POST') return null;
  if (path === '/api/chat') return 'ollama';
  if (/^\/v1beta\/models\/[^/]+:generateContent$/.test(path)) return 'gemini';
  if (path === '/v1/messages') return 'claude';
  if (/^\/model\/[^/]+\/converse$/.test(path)) return 'bedrock';
  return null;
}

/** The user prompt of a request body, whatever the agent. */
export function userPromptOf(agent, body) {
  switch (agent) {
    case 'ollama':
      return body?.messages?.find((m) => m.role === 'user')?.content ?? '';
    case 'gemini':
      return body?.contents?.[0]?.parts?.[0]?.text ?? '';
    case 'claude':
      return body?.messages?.[0]?.content ?? '';
    case 'bedrock':
      return body?.messages?.[0]?.content?.[0]?.text ?? '';
    default:
      return '';
  }
}

/** The system prompt of a request body, whatever the agent. */
export function systemPromptOf(agent, body) {
  switch (agent) {
    case 'ollama':
      return body?.messages?.find((m) => m.role === 'system')?.content ?? '';
    case 'gemini':
      return body?.system_instruction?.parts?.[0]?.text ?? '';
    case 'claude':
      return body?.system ?? '';
    case 'bedrock':
      return body?.system?.[0]?.text ?? '';
    default:
      return '';
  }
}

function replyBody(agent, text, body, path) {
  switch (agent) {
    case 'ollama':
      return { model: body?.model ?? '', created_at: new Date().toISOString(), message: { role: 'assistant', content: text }, done: true };
    case 'gemini':
      return {
        candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP', index: 0 }],
        modelVersion: decodeURIComponent(path.split('/')[3].replace(/:generateContent$/, '')),
      };
    case 'claude':
      return {
        id: 'msg_standin',
        type: 'message',
        role: 'assistant',
        model: body?.model ?? '',
        content: [{ type: 'text', text }],
        stop_reason: 'end_turn',
      };
    case 'bedrock':
      return { output: { message: { role: 'assistant', content: [{ text }] } }, stopReason: 'end_turn' };
    default:
      return {};
  }
}

function credentialError(agent, headers) {
  if (agent === 'gemini' && !headers['x-goog-api-key']) {
    return [403, { error: { code: 403, message: 'Method doesn\'t allow unregistered callers. Please use API Key.', status: 'PERMISSION_DENIED' } }];
  }
  if (agent === 'claude' && !headers['x-api-key']) {
    return [401, { type: 'error', error: { type: 'authentication_error', message: 'x-api-key header is required' } }];
  }
  if (agent === 'claude' && !headers['anthropic-version']) {
    return [400, { type: 'error', error: { type: 'invalid_request_error', message: 'anthropic-version: header is required' } }];
  }
  return null;
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
  'Access-Control-Allow-Headers': 'content-type, authorization, x-api-key, x-goog-api-key, anthropic-version, anthropic-dangerous-direct-browser-access, x-proxy-target',
};

export async function startAIStandin() {
  const requests = [];
  const faults = [];
  const state = {
    requests,
    /** (request) -> reply text; request = { agent, body, userPrompt, systemPrompt, ... } */
    respond: (req) => `reply to: ${req.userPrompt}`,
    inject(fault) {
      faults.push({ times: 1, ...fault });
    },
  };
  const sockets = new Set();
  const server = loopbackServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const path = (req.url ?? '/').split('?')[0];
      const query = (req.url ?? '').includes('?') ? req.url.slice(req.url.indexOf('?') + 1) : '';
      if (req.method === 'OPTIONS') {
        res.writeHead(204, CORS).end();
        return;
      }
      const agent = agentOf(req.method, path);
      const raw = Buffer.concat(chunks).toString('utf8');
      let body = null;
      try {
        body = raw ? JSON.parse(raw) : null;
      } catch {
        /* recorded as null */
      }
      const entry = {
        method: req.method,
        path,
        query,
        headers: req.headers,
        body,
        agent,
        userPrompt: userPromptOf(agent, body),
        systemPrompt: systemPromptOf(agent, body),
      };
      requests.push(entry);
      const send = (status, value, type = 'application/json') => {
        if (res.destroyed) return;
        res.writeHead(status, { ...CORS, 'Content-Type': type });
        res.end(typeof value === 'string' ? value : JSON.stringify(value));
      };
      if (!agent) return send(404, { error: `no such endpoint: ${req.method} ${path}` });
      const fault = faults.find((f) => f.times > 0 && (!f.agent || f.agent === agent));
      if (fault) {
        fault.times -= 1;
        if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
        if (fault.status) return send(fault.status, fault.body ?? '', typeof fault.body === 'string' ? 'text/plain' : 'application/json');
      }
      const denied = credentialError(agent, req.headers);
      if (denied) return send(denied[0], denied[1]);
      if (agent === 'ollama' && !body?.model) return send(400, { error: 'model is required' });
      let text;
      try {
        text = await state.respond(entry);
      } catch (err) {
        return send(500, { error: String(err) });
      }
      send(200, replyBody(agent, text, body, path));
    });
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return Object.assign(state, {
    url,
    env: { VITE_GEMINI_API_URL: url, VITE_ANTHROPIC_API_URL: url },
    stop: () =>
      new Promise((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  });
}
