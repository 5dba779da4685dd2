import * as nodeFs from 'node:fs';
import * as nodePath from 'node:path';
import { tmpdir } from 'node:os';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TestRoot } from '../app';
import { AIReportModal } from './AIReportModal';
import { addAIReport, downloadAIReports, loadAIReports, type AIContentReport } from './reports';
import { installShellBridge } from './testing/shellBridge';

const report = (i: number): AIContentReport => ({
  category: 'spam',
  description: `r${i}`,
  timestamp: new Date(i).toISOString(),
  aiAction: 'markdown',
  aiAgent: 'Ollama',
  aiModel: 'm',
  userPrompt: 'p',
  aiResponse: 'a',
});

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('content reports', () => {
  it('keeps the newest 100, cuts long texts, refuses unknown categories and resets damaged storage', () => {
    for (let i = 1; i <= 101; i++) expect(addAIReport(report(i))).toBe(true);
    const all = loadAIReports();
    expect(all).toHaveLength(100);
    expect(all[0].description).toBe('r2');
    expect(addAIReport({ ...report(0), category: 'rude' })).toBe(false);
    addAIReport({ ...report(0), description: 'd'.repeat(600), aiResponse: 'x'.repeat(6000) });
    expect(loadAIReports().at(-1)).toMatchObject({ description: 'd'.repeat(500), aiResponse: 'x'.repeat(5000) });
    addAIReport({ ...report(0), aiResponse: '' });
    expect(loadAIReports().at(-1)?.aiResponse).toBeNull();
    localStorage.setItem('rizurazede-ai-reports', '{"not":"a list"}');
    expect(loadAIReports()).toEqual([]);
    expect(localStorage.getItem('rizurazede-ai-reports')).toBe('[]');
  });

  it('desktop: the dialog stores the report and writes the file once, creating the folder first', async () => {
    const root = nodeFs.mkdtempSync(nodePath.join(tmpdir(), 'kevoai-reports-'));
    const appData = nodePath.join(root, 'app-data', 'rizurazede');
    const bridge = installShellBridge({ appData });
    try {
      const onClose = vi.fn();
      const showToast = vi.fn();
      render(
        <TestRoot>
          <AIReportModal
            open
            onClose={onClose}
            showToast={showToast}
            lastAIAction={null}
            aiAgent="Ollama"
            aiModel="ministral-3:3b"
            lastUserPrompt={null}
            lastAIResponse={null}
          />
        </TestRoot>,
      );
      fireEvent.click(screen.getByRole('button', { name: 'kevoai.report.submit' }));
      expect(screen.getByText('kevoai.report.validation_no_category')).toBeInTheDocument();
      fireEvent.click(screen.getByLabelText('kevoai.report.category_inaccurate'));
      fireEvent.change(screen.getByPlaceholderText('kevoai.report.description_placeholder'), { target: { value: 'Wrong date' } });
      expect(screen.getByText('kevoai.report.char_count')).toBeInTheDocument(); // the key itself: no placeholders to fill
      fireEvent.click(screen.getByRole('button', { name: 'kevoai.report.submit' }));
      await waitFor(() => expect(onClose).toHaveBeenCalled());
      expect(showToast.mock.calls).toEqual([['kevoai.report.toast_success', 'success']]);
      const file = JSON.parse(nodeFs.readFileSync(nodePath.join(appData, 'ai-content-reports.json'), 'utf8'));
      expect(file).toEqual([
        expect.objectContaining({
          category: 'inaccurate',
          description: 'Wrong date',
          aiAction: null,
          aiAgent: 'Ollama',
          aiModel: 'ministral-3:3b',
          userPrompt: null,
          aiResponse: null,
        }),
      ]);
      expect(file[0].timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      expect(bridge.calls.filter((c) => c.cmd === 'plugin:fs|write_text_file')).toHaveLength(1);
      expect(loadAIReports()).toEqual(file);
    } finally {
      bridge.uninstall();
      nodeFs.rmSync(root, { recursive: true, force: true });
    }
  });

  it('browser: downloads the stored reports as JSON, nothing when none is stored', async () => {
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => {
      created.push(b);
      return 'blob:reports';
    });
    URL.revokeObjectURL = vi.fn();
    const clicks: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    downloadAIReports();
    expect(clicks).toEqual([]);
    addAIReport(report(1));
    downloadAIReports();
    expect(clicks).toEqual(['ai-content-reports.json']);
    expect(created[0].type).toBe('application/json');
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(created[0]);
    });
    expect(JSON.parse(text)).toEqual([report(1)]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:reports');
  });
});
