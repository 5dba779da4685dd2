// The panel's actions end to end against the agent stand-in: press a button, the runner sends the
// request, the reply lands in the document as the action says.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { startAIStandin, type AIStandin } from '../../../tests/standins/ai.mjs';
import { createAppStore, TestRoot, type AppStore } from '../app';
import KevoAIPanel from './KevoAIPanel';
import { aiRuntimeFor } from './runtime';

let ai: AIStandin;
beforeAll(async () => {
  ai = await startAIStandin();
});
afterAll(() => ai.stop());

const MERMAID = '```mermaid\ngraph TD\n  A-->B\n```';
const FIXED = '```mermaid\ngraph TD\n  A-->C\n```';

let store: AppStore;
let trackFeature: Mock<(feature: string, action: string, meta?: Record<string, unknown>) => void>;
let trackError: Mock<(category: string, message: string) => void>;

function mount(config: Record<string, string> = { agent: 'Ollama', host: ai.url, model: 'm', apiKey: '' }) {
  localStorage.setItem('kevoai-config', JSON.stringify(config));
  store = createAppStore();
  trackFeature = vi.fn();
  trackError = vi.fn();
  aiRuntimeFor(store, { trackFeature, trackError });
  const close = vi.fn();
  render(
    <TestRoot store={store}>
      <KevoAIPanel close={close} />
    </TestRoot>,
  );
  return { close, run: () => aiRuntimeFor(store).state.getState() };
}

async function press(label: string, prompt: string) {
  fireEvent.change(screen.getByPlaceholderText('kevoai.prompt_placeholder'), { target: { value: prompt } });
  await waitFor(() => expect(screen.getByText(/✓ Ollama|✓ Claude|⚠️/)).toBeInTheDocument());
  fireEvent.click(screen.getByRole('button', { name: label }));
}

const idle = (run: () => { isWorking: boolean }) => waitFor(() => expect(run().isWorking).toBe(false));

beforeEach(() => {
  ai.requests.length = 0;
  ai.respond = (req) => `reply to: ${req.userPrompt}`;
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('KevoAI panel actions', () => {
  const header = (id: string, prompt: string, n: number) =>
    `\n\n<!-- KevoAI Action: ${id} -->\n<!-- User Prompt: ${prompt} -->\n<!-- System prompt built (${n} chars) -->\n\n`;

  it.each([
    ['kevoai.markdown', 'markdown', 'Write an intro', 'append'],
    ['kevoai.mermaid', 'mermaid', 'Login flow', 'append'],
    ['kevoai.user_story', 'user-story', 'Sign up', 'append'],
    ['kevoai.architecture', 'architecture', 'Design it', 'append'],
    ['kevoai.implementation', 'implementation', 'Build it', 'append'],
    ['kevoai.rewrite', 'rewrite', 'Shorter', 'replace'],
    ['kevoai.fix_code', 'fix-code', '/fix mermaid', 'splice'],
  ])('%s changes the document', async (label, id, prompt, how) => {
    const { run } = mount();
    ai.respond = () => (how === 'splice' ? FIXED : `Reply of ${id}`);
    const doc = `# Notes\n\n${MERMAID}\n\nEnd\n`;
    act(() => store.actions.setText(doc));
    await press(label, prompt);
    await idle(run);
    const [req] = ai.requests;
    expect(req.userPrompt).toBe(prompt);
    const sysLength = req.systemPrompt.length;
    expect(req.systemPrompt.startsWith('# System Prompt\n\n## Role\n')).toBe(true);
    const text = store.getState().text;
    if (how === 'append') expect(text).toBe(doc + header(id, prompt, sysLength) + `Reply of ${id}\n`);
    if (how === 'replace') expect(text).toBe(`Reply of ${id}\n`);
    if (how === 'splice') expect(text).toBe(`# Notes\n\n${FIXED}\n\nEnd\n`);
    expect(run().sessionResult).toEqual({ status: 'success', message: `Response received and applied to document (${id}).` });
    expect(trackFeature).toHaveBeenCalledWith('kevoai', 'use', { action: id });
    expect(store.getState().toasts.map((t) => t.message)).toEqual([
      `KevoAI (${id}) — sending to AI backend...`,
      `KevoAI (${id}) — response received.`,
    ]);
  });

  it('refuses a cloud agent without a key and a blank prompt before any request', async () => {
    mount({ agent: 'Claude', host: '', model: 'm', apiKey: '' });
    await press('kevoai.markdown', 'x');
    expect(store.getState().toasts.at(-1)?.message).toBe(
      'API Key required for Claude. Configure your API key in Settings > About > KevoAI API Hosting.',
    );
    localStorage.setItem('kevoai-config', JSON.stringify({ agent: 'Ollama', host: ai.url, model: 'm' }));
    document.body.innerHTML = '';
    const { run } = mount();
    await press('kevoai.markdown', '   ');
    expect(store.getState().toasts.at(-1)).toMatchObject({ message: 'kevoai.toast_empty_prompt', type: 'warning' });
    expect(ai.requests).toHaveLength(0);
    expect(run().isWorking).toBe(false);
  });

  it('a failed reply leaves the run header, reports the error and can be cancelled mid-request', async () => {
    const { run } = mount();
    ai.inject({ agent: 'ollama', status: 500, body: 'model crashed' });
    await press('kevoai.markdown', 'Go');
    await idle(run);
    expect(store.getState().text).toMatch(/<!-- System prompt built \(\d+ chars\) -->\n\n$/);
    expect(run().sessionResult).toEqual({ status: 'error', message: 'Error: Ollama returned 500: model crashed' });
    expect(trackError).toHaveBeenCalledWith('ai', 'Ollama returned 500: model crashed');

    ai.inject({ agent: 'ollama', delayMs: 5_000 });
    fireEvent.click(screen.getByRole('button', { name: 'kevoai.mermaid' }));
    await waitFor(() => expect(run().isWorking).toBe(true));
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    await idle(run);
    expect(run().sessionResult).toEqual({ status: 'info', message: 'Request cancelled (mermaid).' });
  });

  it('documentation without a repository says so', async () => {
    const { run } = mount();
    await press('kevoai.documentation', 'Document it');
    await idle(run);
    expect(run().sessionResult).toEqual({ status: 'warning', message: 'No Git repository loaded.' });
    expect(store.getState().toasts.at(-1)?.message).toBe('No Git repository loaded. Please open a repository first via KevoGit.');
    expect(trackFeature).not.toHaveBeenCalled();
  });

  it('a press outside closes the panel', async () => {
    const { close } = mount();
    fireEvent.mouseDown(screen.getByPlaceholderText('kevoai.prompt_placeholder'));
    expect(close).not.toHaveBeenCalled();
    const toggle = document.createElement('button');
    toggle.className = 'help-menubar-btn';
    toggle.textContent = 'KevoAI';
    document.body.appendChild(toggle);
    fireEvent.mouseDown(toggle); // the top row's button toggles the panel itself
    expect(close).not.toHaveBeenCalled();
    toggle.remove();
    fireEvent.mouseDown(document.body);
    expect(close).toHaveBeenCalled();
  });
});
