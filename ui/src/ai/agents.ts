// One request function per agent and the dispatcher every other part of KevoAI talks through.
// A request is a system prompt and a user prompt in, one reply text out.
import { ENDPOINTS } from '../config/endpoints';
import { shownText, TextError, type TextOf, type TextParams } from '../i18n/textError';
import { createLogger, isDesktopApp } from '../platform';
import { loadAIConfig, type KevoAIConfig } from './config';

const log = createLogger('KevoAI', { always: true });

/** Longest wait for one reply. */
export const REQUEST_TIMEOUT_MS = 300_000;

const SETTINGS = 'Set it in Settings > About > KevoAI API Hosting.';

export interface RequestOptions {
  /** Aborting it cancels the request under way. */
  signal?: AbortSignal;
  /** Overrides {@link REQUEST_TIMEOUT_MS} (tests). */
  timeoutMs?: number;
}

/** A request the user cancelled. */
export class AIRequestCancelledError extends Error {
  constructor() {
    super('Request cancelled.');
    this.name = 'AIRequestCancelledError';
  }
}

export const isCancelled = (err: unknown): err is AIRequestCancelledError => err instanceof AIRequestCancelledError;

const trimSlashes = (s: string) => s.replace(/\/+$/, '');

/** True for addresses on this machine (where plain http never leaves it). */
export function isLoopbackHost(hostname: string): boolean {
  const h = hostname.toLowerCase().replace(/^\[|\]$/g, '');
  return h === 'localhost' || h.endsWith('.localhost') || /^127(?:\.\d{1,3}){3}$/.test(h) || h === '::1';
}

/**
 * A key is only sent over https or to this machine. `url` is where the key finally goes (for a
 * proxied request, the proxy's target).
 */
export function assertKeyTransport(agent: string, url: string, apiKey: string): void {
  if (!apiKey) return;
  let parsed: URL;
  try {
    parsed = new URL(url, typeof window === 'undefined' ? undefined : window.location.href);
  } catch {
    throw new TextError('safeguards.ai_host_invalid', { agent, url });
  }
  if (parsed.protocol === 'https:') return;
  if (parsed.protocol === 'http:' && isLoopbackHost(parsed.hostname)) return;
  throw new TextError('safeguards.ai_key_unencrypted', { agent, protocol: parsed.protocol.replace(':', ''), host: parsed.host });
}

/** Where an Ollama request goes: the host itself, or (browser, another machine) the page's proxy path. */
export function resolveOllamaEndpoint(host: string): { url: string; proxyTarget?: string } {
  const base = trimSlashes(host);
  if (!isDesktopApp() && !base.includes('localhost') && !base.includes('127.0.0.1')) {
    return { url: '/api/ollama-proxy/api/chat', proxyTarget: base };
  }
  return { url: `${base}/api/chat` };
}

/**
 * A failure the user reads in the interface language: the text `key` with `params`; the message
 * is its English (for the console and usage reports).
 */
export class AIAgentError extends TextError {
  constructor(
    override readonly key: 'safeguards.ai_unreachable_local' | 'safeguards.ai_unreachable_remote' | 'safeguards.ai_no_answer_in_time',
    params: TextParams,
  ) {
    super(key, params);
    this.name = 'AIAgentError';
  }
}

/**
 * What a user reads when the agent's server cannot be reached at all (the platform's own text is
 * only "Failed to fetch" or "Load failed"): which agent, where, and what to check.
 */
export function unreachableError(agent: string, where: string): AIAgentError {
  let local = agent === 'Ollama' || agent === 'Bedrock';
  try {
    local ||= isLoopbackHost(new URL(where).hostname);
  } catch {
    /* not an address: keep the agent's own hint */
  }
  return new AIAgentError(local ? 'safeguards.ai_unreachable_local' : 'safeguards.ai_unreachable_remote', { agent, where });
}

/** The English of {@link unreachableError}. */
export const unreachableMessage = (agent: string, where: string): string => unreachableError(agent, where).message;

/** The text of a failed request in the interface language (`text` looks keys up). */
export const agentFailureText = (err: unknown, text: TextOf, fallback: string) => shownText(text, err, fallback);

/**
 * One POST of a JSON body with a time limit and the caller's cancel; gives the parsed reply.
 * `target` names the server in messages (the proxy's target when the request is proxied).
 */
async function postJson(
  agent: string,
  url: string,
  headers: Record<string, string>,
  body: unknown,
  options: RequestOptions,
  target?: string,
): Promise<unknown> {
  const controller = new AbortController();
  const outer = options.signal;
  if (outer?.aborted) throw new AIRequestCancelledError();
  let timedOut = false;
  const onAbort = () => controller.abort();
  outer?.addEventListener('abort', onAbort, { once: true });
  const timeoutMs = options.timeoutMs ?? REQUEST_TIMEOUT_MS;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    const absolute = new URL(url, typeof window === 'undefined' ? undefined : window.location.href);
    let res: Response;
    try {
      res = await fetch(absolute.toString(), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...headers },
        body: JSON.stringify(body),
        signal: controller.signal,
      });
    } catch (err) {
      // fetch rejects with a TypeError when no answer came at all (refused, no route, no name).
      if (err instanceof TypeError && !controller.signal.aborted) {
        throw unreachableError(agent, target ?? absolute.origin);
      }
      throw err;
    }
    if (!res.ok) {
      const text = await res.text();
      throw new Error(`${agent} returned ${res.status}: ${text}`);
    }
    return await res.json();
  } catch (err) {
    if (controller.signal.aborted) {
      if (timedOut) throw new AIAgentError('safeguards.ai_no_answer_in_time', { agent, seconds: Math.round(timeoutMs / 1000) });
      throw new AIRequestCancelledError();
    }
    throw err;
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', onAbort);
  }
}

type Json = Record<string, unknown> | undefined;
const obj = (v: unknown): Json => (v && typeof v === 'object' ? (v as Record<string, unknown>) : undefined);
const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export async function callOllama(
  config: KevoAIConfig,
  systemPrompt: string,
  userPrompt: string,
  options: RequestOptions = {},
): Promise<string> {
  const { url, proxyTarget } = resolveOllamaEndpoint(config.host);
  assertKeyTransport('Ollama', proxyTarget ?? url, config.apiKey);
  const headers: Record<string, string> = {};
  if (config.apiKey) headers.Authorization = `Bearer ${config.apiKey}`;
  if (proxyTarget) headers['X-Proxy-Target'] = proxyTarget;
  const reply = obj(
    await postJson(
      'Ollama',
      url,
      headers,
      {
        model: config.model,
        messages: [
          { role: 'system', content: systemPrompt },
          { role: 'user', content: userPrompt },
        ],
        stream: false,
      },
      options,
      proxyTarget ?? trimSlashes(config.host),
    ),
  );
  const content = obj(reply?.message)?.content;
  return typeof content === 'string' ? content : '';
}

export async function callGemini(
  config: KevoAIConfig,
  systemPrompt: string,
  userPrompt: string,
  options: RequestOptions = {},
): Promise<string> {
  if (!config.apiKey) throw new Error(`Gemini requires an API key. ${SETTINGS}`);
  const model = config.model || 'gemini-2.0-flash';
  // The key travels in the x-goog-api-key header, which the API accepts in place of ?key=.
  const url = `${trimSlashes(ENDPOINTS.geminiApi)}/v1beta/models/${encodeURIComponent(model)}:generateContent`;
  assertKeyTransport('Gemini', url, config.apiKey);
  const reply = obj(
    await postJson(
      'Gemini',
      url,
      { 'x-goog-api-key': config.apiKey },
      {
        system_instruction: { parts: [{ text: systemPrompt }] },
        contents: [{ role: 'user', parts: [{ text: userPrompt }] }],
        generationConfig: { temperature: 0.7, maxOutputTokens: 8192 },
      },
      options,
    ),
  );
  const text = obj(arr(obj(obj(arr(reply?.candidates)[0])?.content)?.parts)[0])?.text;
  return typeof text === 'string' ? text : '';
}

export async function callClaude(
  config: KevoAIConfig,
  systemPrompt: string,
  userPrompt: string,
  options: RequestOptions = {},
): Promise<string> {
  if (!config.apiKey) throw new Error(`Claude requires an API key. ${SETTINGS}`);
  const base = config.host && !config.host.includes('localhost') ? trimSlashes(config.host) : trimSlashes(ENDPOINTS.anthropicApi);
  const url = `${base}/v1/messages`;
  assertKeyTransport('Claude', url, config.apiKey);
  const reply = obj(
    await postJson(
      'Claude',
      url,
      {
        'x-api-key': config.apiKey,
        'anthropic-version': '2023-06-01',
        'anthropic-dangerous-direct-browser-access': 'true',
      },
      {
        model: config.model || 'claude-sonnet-4-20250514',
        max_tokens: 8192,
        system: systemPrompt,
        messages: [{ role: 'user', content: userPrompt }],
      },
      options,
    ),
  );
  return arr(reply?.content)
    .map(obj)
    .filter((c) => c?.type === 'text' && typeof c.text === 'string')
    .map((c) => c!.text as string)
    .join('');
}

export async function callBedrock(
  config: KevoAIConfig,
  systemPrompt: string,
  userPrompt: string,
  options: RequestOptions = {},
): Promise<string> {
  if (!config.host) {
    throw new Error(`Bedrock requires a host URL (e.g. your Bedrock proxy endpoint). ${SETTINGS}`);
  }
  const model = config.model || 'anthropic.claude-3-haiku-20240307-v1:0';
  const url = `${trimSlashes(config.host)}/model/${encodeURIComponent(model)}/converse`;
  assertKeyTransport('Bedrock', url, config.apiKey);
  const headers: Record<string, string> = {};
  if (config.apiKey) headers.Authorization = `Bearer ${config.apiKey}`;
  const reply = obj(
    await postJson(
      'Bedrock',
      url,
      headers,
      {
        system: [{ text: systemPrompt }],
        messages: [{ role: 'user', content: [{ text: userPrompt }] }],
        inferenceConfig: { maxTokens: 8192, temperature: 0.7 },
      },
      options,
    ),
  );
  return arr(obj(obj(reply?.output)?.message)?.content)
    .map((c) => obj(c)?.text)
    .filter((t): t is string => typeof t === 'string' && t !== '')
    .join('');
}

const CALLS: Record<string, typeof callOllama> = {
  Ollama: callOllama,
  Gemini: callGemini,
  Claude: callClaude,
  Bedrock: callBedrock,
};

/** Sends one request to the configured agent (the configuration is read afresh every time). */
export async function callAgent(systemPrompt: string, userPrompt: string, options: RequestOptions = {}): Promise<string> {
  const config = await loadAIConfig();
  log.log(`Using agent=${config.agent}, model=${config.model}, host=${config.host}`);
  const call = Object.hasOwn(CALLS, config.agent) ? CALLS[config.agent] : undefined;
  if (!call) {
    throw new Error(
      `Unsupported KevoAI agent: "${config.agent}". Configure a supported agent in Settings > About > KevoAI API Hosting.`,
    );
  }
  return call(config, systemPrompt, userPrompt, options);
}
