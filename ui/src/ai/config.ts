// KevoAI's configuration record: which agent, at which address, with which model and key.
// Desktop: the file "kevoai-config.env" in ~/.rizurazede; browser: local storage "kevoai-config".
import { createLogger, fs, isDesktopApp, path } from '../platform';

export type AgentName = 'Ollama' | 'Gemini' | 'Claude' | 'Bedrock';

export interface KevoAIConfig {
  agent: string;
  host: string;
  model: string;
  apiKey: string;
}

export const DEFAULT_AI_CONFIG: Readonly<KevoAIConfig> = Object.freeze({
  agent: 'Ollama',
  host: 'http://localhost:11434',
  model: 'ministral-3:3b',
  apiKey: '',
});

/** The order of the dialog's agent list. */
export const AGENTS: readonly AgentName[] = ['Ollama', 'Gemini', 'Bedrock', 'Claude'];

export const AGENT_PRESETS: Record<AgentName, { model: string; host?: string }> = {
  Ollama: { model: 'ministral-3:3b', host: 'http://localhost:11434' },
  Gemini: { model: 'gemini-3.1-pro-preview' },
  Bedrock: { model: 'amazon.nova-pro-v1:0' },
  Claude: { model: 'claude-sonnet-4-6' },
};

/** Where a user gets the model or a key for each agent. */
export const API_KEY_PAGES: Record<AgentName, string> = {
  Ollama: 'https://ollama.com/download',
  Gemini: 'https://aistudio.google.com/app/apikey',
  Bedrock: 'https://console.aws.amazon.com/bedrock/home',
  Claude: 'https://console.anthropic.com/settings/keys',
};

export const CONFIG_DIR_NAME = '.rizurazede';
export const CONFIG_FILE_NAME = 'kevoai-config.env';
export const CONFIG_STORAGE_KEY = 'kevoai-config';
/** The folder holding the key is the user's alone, and so is the file. */
export const CONFIG_DIR_MODE = 0o700;
export const CONFIG_FILE_MODE = 0o600;

const FILE_KEYS = [
  ['agent', 'KEVOAI_AGENT'],
  ['host', 'KEVOAI_HOST'],
  ['model', 'KEVOAI_MODEL'],
  ['apiKey', 'KEVOAI_API_KEY'],
] as const;

const log = createLogger('KevoAI', { always: true });

/** A value as it goes into the file: line breaks would start lines of their own, so they go. */
const oneLine = (value: string) => value.replace(/[\r\n]/g, '');

/** The four-line file text. */
export function serializeConfigFile(config: KevoAIConfig): string {
  return FILE_KEYS.map(([field, key]) => `${key}=${oneLine(config[field] ?? '')}\n`).join('');
}

/** Reads the file text: each key's first line "KEY=value", trimmed; a missing key takes `fallback`. */
export function parseConfigFile(text: string, fallback: KevoAIConfig = DEFAULT_AI_CONFIG): KevoAIConfig {
  const out = { ...fallback };
  for (const [field, key] of FILE_KEYS) {
    const m = new RegExp(`${key}=(.*)`).exec(text);
    if (m) out[field] = m[1].trim();
  }
  return out;
}

/**
 * Reads a browser record. `strict` (the requests): agent, host and model fall back when missing or
 * empty, the key only when missing or null. Otherwise (the dialog's filling) the same rule, but
 * onto the fields the dialog already shows.
 */
export function parseStoredConfig(json: string, base: KevoAIConfig = DEFAULT_AI_CONFIG): KevoAIConfig {
  const raw = JSON.parse(json) as Partial<Record<keyof KevoAIConfig, unknown>> | null;
  const out = { ...base };
  if (raw && typeof raw === 'object') {
    for (const field of ['agent', 'host', 'model'] as const) {
      const v = raw[field];
      if (typeof v === 'string' && v !== '') out[field] = v;
    }
    if (raw.apiKey !== undefined && raw.apiKey !== null) out.apiKey = String(raw.apiKey);
  }
  return out;
}

export async function configFilePath(): Promise<{ dir: string; file: string }> {
  const home = await path.homeDir();
  const dir = await path.join(home, CONFIG_DIR_NAME);
  return { dir, file: await path.join(home, CONFIG_DIR_NAME, CONFIG_FILE_NAME) };
}

export async function readStoredConfig(base: KevoAIConfig): Promise<KevoAIConfig> {
  if (isDesktopApp()) {
    const { file } = await configFilePath();
    if (!(await fs.exists(file))) return { ...base };
    return parseConfigFile(await fs.readTextFile(file), base);
  }
  const stored = localStorage.getItem(CONFIG_STORAGE_KEY);
  return stored === null ? { ...base } : parseStoredConfig(stored, base);
}

/** The configuration as stored now; never fails (defaults on any error). */
export async function loadAIConfig(): Promise<KevoAIConfig> {
  try {
    return await readStoredConfig(DEFAULT_AI_CONFIG);
  } catch (err) {
    log.warn('Could not load config, using defaults:', errorText(err));
    return { ...DEFAULT_AI_CONFIG };
  }
}

/** Saves the record; gives where it went ("file" with the path, or "browser"). Throws on failure. */
export async function saveAIConfig(config: KevoAIConfig): Promise<{ where: 'file'; path: string } | { where: 'browser' }> {
  const clean: KevoAIConfig = {
    agent: oneLine(config.agent),
    host: oneLine(config.host),
    model: oneLine(config.model),
    apiKey: oneLine(config.apiKey),
  };
  if (isDesktopApp()) {
    const { dir, file } = await configFilePath();
    if (!(await fs.exists(dir))) await fs.mkdir(dir, { recursive: true, mode: CONFIG_DIR_MODE });
    // The shell writes through a temporary file and a rename: a reader sees the old or the new file.
    await fs.writeTextFile(file, serializeConfigFile(clean), { mode: CONFIG_FILE_MODE });
    return { where: 'file', path: file };
  }
  localStorage.setItem(CONFIG_STORAGE_KEY, JSON.stringify(clean));
  return { where: 'browser' };
}

/** An error's text for the log, without anything else it may carry. */
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
