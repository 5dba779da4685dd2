import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import { AIConfigModal } from './AIConfigModal';
import { fillConfigFields, resetConfigDialogFields } from './configFields';

afterEach(() => {
  localStorage.clear();
  resetConfigDialogFields();
});

describe('KevoAI API Hosting dialog', () => {
  it('fills from storage once, proposes presets, shows the host for Claude and saves to local storage', async () => {
    localStorage.setItem('kevoai-config', JSON.stringify({ agent: 'Bedrock', host: '', model: 'x', apiKey: 'secret-key' }));
    const showToast = vi.fn();
    const onClose = vi.fn();
    const { container } = render(
      <TestRoot>
        <AIConfigModal open onClose={onClose} showToast={showToast} />
      </TestRoot>,
    );
    const agent = screen.getByRole('combobox') as HTMLSelectElement;
    await waitFor(() => expect(agent.value).toBe('Bedrock'));
    const key = screen.getByPlaceholderText('about.api_key_placeholder') as HTMLInputElement;
    await waitFor(() => expect(key.value).toBe('secret-key'));
    expect(container.innerHTML).not.toContain('secret-key'); // a property, never an attribute
    expect([...agent.options].map((o) => o.value)).toEqual(['Ollama', 'Gemini', 'Bedrock', 'Claude']);

    fireEvent.change(agent, { target: { value: 'Gemini' } });
    expect(screen.queryByPlaceholderText('about.api_host_placeholder')).toBeNull();
    expect((screen.getByPlaceholderText('about.api_model_placeholder') as HTMLInputElement).value).toBe('gemini-3.1-pro-preview');
    expect(screen.getByText('about.get_api_key').getAttribute('rel')).toBe('noopener noreferrer');

    fireEvent.change(agent, { target: { value: 'Claude' } });
    const host = screen.getByPlaceholderText('about.api_host_placeholder') as HTMLInputElement;
    expect(host.value).toBe('http://localhost:11434');
    fireEvent.change(host, { target: { value: 'https://gateway.example.org' } });
    expect([host.getAttribute('value'), key.getAttribute('value')]).toEqual([null, null]); // properties only
    fireEvent.click(screen.getByRole('button', { name: 'about.save_config' }));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith('API Config secured to browser local storage!', 'success'));
    expect(JSON.parse(localStorage.getItem('kevoai-config')!)).toEqual({
      agent: 'Claude',
      host: 'https://gateway.example.org',
      model: 'claude-sonnet-4-6',
      apiKey: 'secret-key',
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog').getAttribute('aria-labelledby')).toBe('api-title');
  });

  it('saves nothing until the stored record is shown, and opens on it when read at start-up', async () => {
    const record = { agent: 'Gemini', host: 'http://models.test:8080', model: 'gemini-x', apiKey: 'kept-key' };
    const stored = JSON.stringify(record);
    localStorage.setItem('kevoai-config', stored);
    const showToast = vi.fn();
    const first = render(
      <TestRoot>
        <AIConfigModal open onClose={() => {}} showToast={showToast} />
      </TestRoot>,
    );
    // Pressed before the record is shown: the defaults on screen are not written over it.
    fireEvent.click(screen.getByRole('button', { name: 'about.save_config' }));
    await waitFor(() => expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('Gemini'));
    expect(localStorage.getItem('kevoai-config')).toBe(stored);
    expect(showToast).not.toHaveBeenCalled();
    first.unmount();

    // Read at start-up: the dialog opens on the stored record and saves it unchanged.
    resetConfigDialogFields();
    await fillConfigFields();
    render(
      <TestRoot>
        <AIConfigModal open onClose={() => {}} showToast={showToast} />
      </TestRoot>,
    );
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('Gemini');
    fireEvent.click(screen.getByRole('button', { name: 'about.save_config' }));
    await waitFor(() => expect(showToast).toHaveBeenCalledWith('API Config secured to browser local storage!', 'success'));
    expect(JSON.parse(localStorage.getItem('kevoai-config')!)).toEqual(record);
  });
});
