// The configuration record: the desktop file (content, modes) and the browser record.
import * as nodeFs from 'node:fs';
import * as nodePath from 'node:path';
import { tmpdir } from 'node:os';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShellBridge } from './testing/shellBridge';
import { DEFAULT_AI_CONFIG, loadAIConfig, parseConfigFile, saveAIConfig, serializeConfigFile } from './config';

const installShell = (home: string) => installShellBridge({ home }).calls;

describe('desktop configuration file', () => {
  let home: string;
  beforeEach(() => {
    home = nodeFs.mkdtempSync(nodePath.join(tmpdir(), 'kevoai-home-'));
  });
  afterEach(() => {
    delete (window as { __RIZU_INTERNALS__?: unknown }).__RIZU_INTERNALS__;
    nodeFs.rmSync(home, { recursive: true, force: true });
  });

  it('writes four lines in a private folder, strips line breaks from values, and reads them back', async () => {
    const calls = installShell(home);
    const saved = await saveAIConfig({
      agent: 'Claude',
      host: 'https://proxy.example.org\r\nKEVOAI_AGENT=Evil',
      model: 'claude-sonnet-4-6',
      apiKey: 'sk-ant-123\n',
    });
    const file = nodePath.join(home, '.rizurazede', 'kevoai-config.env');
    expect(saved).toEqual({ where: 'file', path: file });
    expect(nodeFs.readFileSync(file, 'utf8')).toBe(
      'KEVOAI_AGENT=Claude\nKEVOAI_HOST=https://proxy.example.orgKEVOAI_AGENT=Evil\nKEVOAI_MODEL=claude-sonnet-4-6\nKEVOAI_API_KEY=sk-ant-123\n',
    );
    expect(calls.find((c) => c.cmd === 'plugin:fs|mkdir')?.args).toMatchObject({ recursive: true, mode: 0o700 });
    expect(calls.find((c) => c.cmd === 'plugin:fs|write_text_file')?.args).toMatchObject({ mode: 0o600 });
    expect(nodeFs.statSync(nodePath.dirname(file)).mode & 0o777).toBe(0o700);
    expect(nodeFs.statSync(file).mode & 0o777).toBe(0o600);
    expect(await loadAIConfig()).toEqual({
      agent: 'Claude',
      host: 'https://proxy.example.orgKEVOAI_AGENT=Evil',
      model: 'claude-sonnet-4-6',
      apiKey: 'sk-ant-123',
    });
  });

  it('gives the defaults without a file and when the file cannot be read', async () => {
    installShell(home);
    expect(await loadAIConfig()).toEqual(DEFAULT_AI_CONFIG);
    nodeFs.mkdirSync(nodePath.join(home, '.rizurazede', 'kevoai-config.env'), { recursive: true }); // a folder: unreadable
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await loadAIConfig()).toEqual(DEFAULT_AI_CONFIG);
    expect(warn.mock.calls[0].slice(0, 2)).toEqual(['[KevoAI]', 'Could not load config, using defaults:']);
    warn.mockRestore();
  });
});

describe('configuration texts', () => {
  it('reads each key from its line; an empty value stays empty, a missing key takes the default', () => {
    expect(parseConfigFile('KEVOAI_AGENT= Gemini \r\nKEVOAI_API_KEY=\nKEVOAI_MODEL=gemini-3.1-pro-preview\n')).toEqual({
      agent: 'Gemini',
      host: 'http://localhost:11434',
      model: 'gemini-3.1-pro-preview',
      apiKey: '',
    });
    expect(serializeConfigFile(DEFAULT_AI_CONFIG)).toBe(
      'KEVOAI_AGENT=Ollama\nKEVOAI_HOST=http://localhost:11434\nKEVOAI_MODEL=ministral-3:3b\nKEVOAI_API_KEY=\n',
    );
  });

  it('browser record: empty agent falls back, an empty key stays empty, bad JSON gives the defaults', async () => {
    expect(await loadAIConfig()).toEqual(DEFAULT_AI_CONFIG);
    localStorage.setItem('kevoai-config', JSON.stringify({ agent: '', host: 'h', model: '', apiKey: '' }));
    expect(await loadAIConfig()).toEqual({ agent: 'Ollama', host: 'h', model: 'ministral-3:3b', apiKey: '' });
    localStorage.setItem('kevoai-config', JSON.stringify({ agent: 'Gemini', apiKey: null }));
    expect(await loadAIConfig()).toEqual({ ...DEFAULT_AI_CONFIG, agent: 'Gemini' });
    localStorage.setItem('kevoai-config', '{bad');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await loadAIConfig()).toEqual(DEFAULT_AI_CONFIG);
    await saveAIConfig({ agent: 'Bedrock', host: 'https://b.example.org', model: 'amazon.nova-pro-v1:0', apiKey: 'k' });
    expect(JSON.parse(localStorage.getItem('kevoai-config')!)).toEqual({
      agent: 'Bedrock',
      host: 'https://b.example.org',
      model: 'amazon.nova-pro-v1:0',
      apiKey: 'k',
    });
    localStorage.clear();
    vi.restoreAllMocks();
  });
});
