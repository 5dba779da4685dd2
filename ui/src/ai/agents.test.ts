// The four agents against the loopback stand-in that speaks their HTTP APIs.
import net, { type AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startAIStandin, type AIStandin } from '../../../tests/standins/ai.mjs';
import type { KevoAIConfig } from './config';

let ai: AIStandin;
let agents: typeof import('./agents');

beforeAll(async () => {
  ai = await startAIStandin();
  for (const [k, v] of Object.entries(ai.env)) vi.stubEnv(k, v);
  vi.resetModules();
  agents = await import('./agents');
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await ai.stop();
});

afterEach(() => {
  ai.requests.length = 0;
  localStorage.clear();
  vi.restoreAllMocks();
});

const store = (config: Partial<KevoAIConfig>) => localStorage.setItem('kevoai-config', JSON.stringify(config));

describe('agent requests', () => {
  // Each agent's exact request: address, headers and body, and the reply text taken from its answer.
  it.each([
    {
      name: 'Ollama',
      config: () => ({ agent: 'Ollama', host: `${ai.url}/`, model: 'ministral-3:3b', apiKey: 'ol-key' }),
      path: '/api/chat',
      headers: { authorization: 'Bearer ol-key' },
      body: {
        model: 'ministral-3:3b',
        messages: [
          { role: 'system', content: 'SYS' },
          { role: 'user', content: 'USER' },
        ],
        stream: false,
      },
    },
    {
      name: 'Gemini',
      config: () => ({ agent: 'Gemini', host: 'http://localhost:11434', model: 'gemini/3 pro', apiKey: 'g-key' }),
      path: '/v1beta/models/gemini%2F3%20pro:generateContent',
      headers: { 'x-goog-api-key': 'g-key' },
      body: {
        system_instruction: { parts: [{ text: 'SYS' }] },
        contents: [{ role: 'user', parts: [{ text: 'USER' }] }],
        generationConfig: { temperature: 0.7, maxOutputTokens: 8192 },
      },
    },
    {
      // The dialog's fallback host names this machine's Ollama: Claude goes to its own API.
      name: 'Claude',
      config: () => ({ agent: 'Claude', host: 'http://localhost:11434', model: 'claude-sonnet-4-6', apiKey: 'c-key' }),
      path: '/v1/messages',
      headers: { 'x-api-key': 'c-key', 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' },
      body: { model: 'claude-sonnet-4-6', max_tokens: 8192, system: 'SYS', messages: [{ role: 'user', content: 'USER' }] },
    },
    {
      name: 'Bedrock',
      config: () => ({ agent: 'Bedrock', host: `${ai.url}//`, model: 'anthropic.claude-3-haiku-20240307-v1:0', apiKey: 'b-key' }),
      path: '/model/anthropic.claude-3-haiku-20240307-v1%3A0/converse',
      headers: { authorization: 'Bearer b-key' },
      body: {
        system: [{ text: 'SYS' }],
        messages: [{ role: 'user', content: [{ text: 'USER' }] }],
        inferenceConfig: { maxTokens: 8192, temperature: 0.7 },
      },
    },
  ])('$name sends its request shape and reads its reply', async ({ config, path, headers, body }) => {
    store(config());
    const info = vi.spyOn(console, 'log').mockImplementation(() => {});
    await expect(agents.callAgent('SYS', 'USER')).resolves.toBe('reply to: USER');
    const [req] = ai.requests;
    expect(ai.requests).toHaveLength(1);
    expect(req.method).toBe('POST');
    expect(req.path).toBe(path);
    expect(req.query).toBe(''); // no key in the address
    expect(req.headers['content-type']).toBe('application/json');
    expect(req.headers).toMatchObject(headers);
    expect(req.body).toEqual(body);
    const c = config();
    expect(info).toHaveBeenCalledWith('[KevoAI]', `Using agent=${c.agent}, model=${c.model}, host=${c.host}`);
    expect(JSON.stringify(info.mock.calls)).not.toContain(c.apiKey);
  });

  it('joins Claude text items and Bedrock non-empty texts; absent fields give the empty text', async () => {
    const cfg = (agent: string) => ({ agent, host: ai.url, model: 'm', apiKey: 'k' });
    const fetchOnce = (json: unknown) =>
      vi.spyOn(globalThis, 'fetch').mockResolvedValueOnce(new Response(JSON.stringify(json), { status: 200 }));
    fetchOnce({ content: [{ type: 'text', text: 'a' }, { type: 'tool_use', text: 'x' }, { type: 'text', text: 'b' }] });
    expect(await agents.callClaude(cfg('Claude'), 's', 'u')).toBe('ab');
    fetchOnce({ output: { message: { content: [{ text: 'a' }, { text: '' }, { image: {} }, { text: 'b' }] } } });
    expect(await agents.callBedrock(cfg('Bedrock'), 's', 'u')).toBe('ab');
    fetchOnce({});
    expect(await agents.callOllama(cfg('Ollama'), 's', 'u')).toBe('');
    fetchOnce({ candidates: [] });
    expect(await agents.callGemini(cfg('Gemini'), 's', 'u')).toBe('');
  });

  it('sends a browser Ollama on another machine through the proxy path, in the desktop every host directly', () => {
    expect(agents.resolveOllamaEndpoint('https://gpu.example.org:11434/')).toEqual({
      url: '/api/ollama-proxy/api/chat',
      proxyTarget: 'https://gpu.example.org:11434',
    });
    expect(agents.resolveOllamaEndpoint('http://127.0.0.1:11434')).toEqual({ url: 'http://127.0.0.1:11434/api/chat' });
    (window as { __RIZU_INTERNALS__?: unknown }).__RIZU_INTERNALS__ = {};
    try {
      expect(agents.resolveOllamaEndpoint('https://gpu.example.org/')).toEqual({ url: 'https://gpu.example.org/api/chat' });
    } finally {
      delete (window as { __RIZU_INTERNALS__?: unknown }).__RIZU_INTERNALS__;
    }
  });
});

describe('agent failures', () => {
  it.each([
    [{ agent: 'Gemini', apiKey: '' }, 'Gemini requires an API key. Set it in Settings > About > KevoAI API Hosting.'],
    [{ agent: 'Claude', apiKey: '' }, 'Claude requires an API key. Set it in Settings > About > KevoAI API Hosting.'],
    [
      { agent: 'ollama' },
      'Unsupported KevoAI agent: "ollama". Configure a supported agent in Settings > About > KevoAI API Hosting.',
    ],
    [{ agent: 'Claude', host: 'http://models.example.org', apiKey: 'secret' }, 'refusing to send your API key over unencrypted http'],
    [{ agent: 'Ollama', host: 'http://10.0.0.5:11434', apiKey: 'secret' }, 'refusing to send your API key over unencrypted http'],
  ])('refuses %o before any request', async (config, message) => {
    store(config);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    await expect(agents.callAgent('s', 'u')).rejects.toThrow(message);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('checks the Bedrock host and fills empty models before any request', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    await expect(agents.callBedrock({ agent: 'Bedrock', host: '', model: 'm', apiKey: 'k' }, 's', 'u')).rejects.toThrow(
      'Bedrock requires a host URL (e.g. your Bedrock proxy endpoint). Set it in Settings > About > KevoAI API Hosting.',
    );
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
    await agents.callClaude({ agent: 'Claude', host: '', model: '', apiKey: 'k' }, 's', 'u');
    await agents.callGemini({ agent: 'Gemini', host: '', model: '', apiKey: 'k' }, 's', 'u');
    await agents.callBedrock({ agent: 'Bedrock', host: ai.url, model: '', apiKey: '' }, 's', 'u');
    expect(ai.requests.map((r) => [r.path, r.body.model])).toEqual([
      ['/v1/messages', 'claude-sonnet-4-20250514'],
      ['/v1beta/models/gemini-2.0-flash:generateContent', undefined],
      ['/model/anthropic.claude-3-haiku-20240307-v1%3A0/converse', undefined],
    ]);
    expect(ai.requests[2].headers.authorization).toBeUndefined();
  });

  it('turns a failure status into "<Agent> returned <status>: <body>"', async () => {
    ai.inject({ agent: 'claude', status: 529, body: '{"type":"error","error":{"type":"overloaded_error"}}' });
    await expect(agents.callClaude({ agent: 'Claude', host: ai.url, model: 'm', apiKey: 'k' }, 's', 'u')).rejects.toThrow(
      'Claude returned 529: {"type":"error","error":{"type":"overloaded_error"}}',
    );
    // The stand-in answers a Gemini call without the header as the service does.
    const res = await fetch(`${ai.url}/v1beta/models/m:generateContent`, { method: 'POST', body: '{}' });
    expect(res.status).toBe(403);
  });

  it('names the agent, its address and what to check when nothing answers there', async () => {
    // A port that was free a moment ago: the connection is refused.
    const probe = net.createServer();
    await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
    const closed = `http://127.0.0.1:${(probe.address() as AddressInfo).port}`;
    await new Promise((resolve) => probe.close(resolve));
    await expect(agents.callOllama({ agent: 'Ollama', host: `${closed}/`, model: 'm', apiKey: '' }, 's', 'u')).rejects.toThrow(
      `cannot reach Ollama at ${closed} — is it running? (File → APIConfig sets the agent)`,
    );
    await expect(agents.callClaude({ agent: 'Claude', host: closed, model: 'm', apiKey: 'k' }, 's', 'u')).rejects.toThrow(
      `cannot reach Claude at ${closed} — is it running?`,
    );
    expect(agents.unreachableMessage('Gemini', 'https://models.example.org')).toBe(
      'cannot reach Gemini at https://models.example.org — is this computer online? (File → APIConfig sets the agent)',
    );
  });

  it('cancels a request under way and gives up on one that outlasts the time limit', async () => {
    const cfg = { agent: 'Ollama', host: ai.url, model: 'm', apiKey: '' };
    ai.inject({ agent: 'ollama', delayMs: 2_000 });
    const controller = new AbortController();
    const pending = agents.callOllama(cfg, 's', 'u', { signal: controller.signal });
    setTimeout(() => controller.abort(), 50);
    await expect(pending).rejects.toBeInstanceOf(agents.AIRequestCancelledError);

    ai.inject({ agent: 'ollama', delayMs: 2_000 });
    await expect(agents.callOllama(cfg, 's', 'u', { timeoutMs: 100 })).rejects.toThrow('Ollama did not answer within 0 s.');
    expect(agents.REQUEST_TIMEOUT_MS).toBe(300_000);
  });
});
