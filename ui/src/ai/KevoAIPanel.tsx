// The KevoAI panel: the requirement, the eight action buttons, the status of the run and the
// notices of the moment. It slides in from the right edge; the run itself lives in the runner.
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { usePressOutside } from '../ui-kit';
import {
  FaCheckCircle,
  FaExclamationTriangle,
  FaFlag,
  FaInfoCircle,
  FaRobot,
  FaSpinner,
  FaTimes,
} from 'react-icons/fa';
import { useAppActions, useAppState, type PanelProps } from '../app';
import { useLanguage } from '../i18n';
import { isDesktopApp } from '../platform';
import { AI_ACTIONS, getPersonaDescription } from './actions';
import { AIReportModal } from './AIReportModal';
import { loadAIConfig, type KevoAIConfig } from './config';
import { downloadAIReports, loadAIReports } from './reports';
import type { AIRunState } from './runner';
import { useAIRunState, useAIRuntime } from './runtime';
import { percentOf } from './ScanOverlay';
import './kevoai.css';

const RESULT_BORDER: Record<string, string> = { error: '#f56565', warning: '#ed8936', success: '#48bb78' };
const TOAST_BORDER: Record<string, string> = { success: '#48bb78', error: '#f56565', warning: '#ed8936', info: '#4299e1' };

/** The configuration line under the title, and the colour that marks it. */
export function configStatus(config: KevoAIConfig): { text: string; color: string } {
  if (config.agent === 'Ollama') {
    const host = config.host.replace(/^https?:\/\//, '');
    return { text: `✓ Ollama (host: ${host}, model: ${config.model})`, color: '#63b3ed' };
  }
  if (config.apiKey) return { text: `✓ ${config.agent} (model: ${config.model}) — BYOK (Your API Key)`, color: '#48bb78' };
  return {
    text: `⚠️ ${config.agent} — API Key required (BYOK). Set in Settings > About > KevoAI API Hosting.`,
    color: '#fc8181',
  };
}

const ToastIcon = ({ type }: { type: string }) =>
  type === 'success' ? <FaCheckCircle /> : type === 'info' ? <FaInfoCircle /> : <FaExclamationTriangle />;

function StatusBox({ run, onCancel, onClear }: { run: AIRunState; onCancel: () => void; onClear: () => void }) {
  const { t } = useLanguage();
  const scanning = run.scanProgress.isScanning;
  const working = run.isWorking;
  if (!working && !scanning && !run.sessionResult) return null;
  const status = run.sessionResult?.status;
  const border = working || scanning ? '#007acc' : (status && RESULT_BORDER[status]) || 'var(--border-secondary)';
  const action = AI_ACTIONS.find((a) => a.id === run.workingAction);
  const title = working && action ? `Persona (${t(action.labelKey)})` : scanning ? 'AI Agent Working...' : 'Session Status';
  const icon = working ? (
    <FaSpinner className="kevoai-spin" />
  ) : status === 'success' ? (
    <FaCheckCircle />
  ) : status === 'error' || status === 'warning' ? (
    <FaExclamationTriangle />
  ) : (
    <FaInfoCircle />
  );
  const message = run.workingMessage || run.sessionResult?.message || (scanning ? 'Scanning repository files...' : '');
  const { filesProcessed: done, totalFiles: total, currentFile } = run.scanProgress;
  return (
    <div className="kevoai-status" style={{ borderColor: border }} role="status">
      <div className="kevoai-status-head">
        {icon}
        <strong>{title}</strong>
        {!working && (
          <button type="button" className="btn secondary kevoai-small" title="Clear Session Status" onClick={onClear}>
            Clear
          </button>
        )}
        {working && (
          <button type="button" className="btn secondary kevoai-small" title="Cancel the running request" onClick={onCancel}>
            Cancel
          </button>
        )}
      </div>
      <div className="kevoai-status-message">{message}</div>
      {scanning && (
        <>
          <div className="kevoai-progress">
            <div style={{ width: `${percentOf(done, total)}%` }} />
          </div>
          <div>
            {done} / {total} files
          </div>
          <button type="button" className="btn secondary kevoai-small" onClick={onCancel}>
            Cancel Scan
          </button>
          <div className="kevoai-current-file" title={currentFile}>
            {currentFile}
          </div>
        </>
      )}
    </div>
  );
}

export default function KevoAIPanel({ close }: PanelProps) {
  const { t } = useLanguage();
  const app = useAppActions();
  const toasts = useAppState((s) => s.toasts);
  const { runner } = useAIRuntime();
  const run = useAIRunState((s) => s);
  const [prompt, setPrompt] = useState('');
  const [config, setConfig] = useState<KevoAIConfig | null>(null);
  const [reportOpen, setReportOpen] = useState(false);
  const [shown, setShown] = useState(false);
  const [reportCount, setReportCount] = useState(() => loadAIReports().length);
  const panel = useRef<HTMLDivElement>(null);
  const busy = run.isWorking || run.scanProgress.isScanning;

  // Loaded each time the panel is shown.
  useEffect(() => {
    let live = true;
    void loadAIConfig().then(
      (c) => live && setConfig(c),
      () => {},
    );
    const frame = requestAnimationFrame(() => setShown(true));
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
  }, []);

  // A press outside the panel closes it (the top row's KevoAI button toggles it itself).
  usePressOutside(
    panel,
    close,
    (target) =>
      target.closest?.('.help-menubar-btn')?.textContent?.trim() === 'KevoAI' ||
      Boolean(target.closest?.('.modal-overlay, .kevoai-scan-overlay, .toast-container')),
  );

  const press = (id: string) => {
    if (busy) {
      app.showToast('KevoAI is currently working on an action. Please wait or cancel.', 'warning');
      return;
    }
    if (!config || (config.agent !== 'Ollama' && !config.apiKey)) {
      app.showToast(
        `API Key required for ${config?.agent ?? 'cloud model'}. Configure your API key in Settings > About > KevoAI API Hosting.`,
        'error',
      );
      return;
    }
    if (prompt.trim() === '') {
      app.notify('kevoai.toast_empty_prompt', undefined, 'warning');
      return;
    }
    void runner.runAIAction(id, prompt);
  };

  const status = config ? configStatus(config) : null;
  const style: CSSProperties = { right: shown ? 0 : -659 };
  const grow = (el: HTMLTextAreaElement) => {
    el.style.height = 'auto';
    el.style.height = `${Math.min(350, Math.max(180, el.scrollHeight))}px`;
  };

  return (
    <div ref={panel} className={shown ? 'kevoai-panel kevoai-panel-open' : 'kevoai-panel'} style={style} aria-label="KevoAI">
      <div className="kevoai-inner">
        <div className="kevoai-head">
          <FaRobot aria-hidden />
          <div className="kevoai-title">
            <h2>KevoAI (Beta)</h2>
            {status && (
              <div className="kevoai-config-status" style={{ borderLeftColor: status.color }}>
                {status.text}
              </div>
            )}
          </div>
          <button
            type="button"
            className="btn secondary kevoai-small"
            title={t('kevoai.report.button')}
            onClick={() => setReportOpen(true)}
          >
            <FaFlag aria-hidden /> {t('kevoai.report.button')}
          </button>
          <button type="button" className="kevoai-close" title="Close KevoAI" aria-label="Close KevoAI" onClick={close}>
            <FaTimes />
          </button>
        </div>

        <textarea
          className="kevoai-prompt"
          rows={5}
          value={prompt}
          disabled={busy}
          placeholder={t('kevoai.prompt_placeholder')}
          onChange={(e) => {
            setPrompt(e.target.value);
            grow(e.target);
          }}
        />

        <div className="kevoai-actions">
          {AI_ACTIONS.map((a) => {
            const running = run.workingAction === a.id && run.isWorking;
            const label = t(a.labelKey);
            return (
              <button
                key={a.id}
                type="button"
                className={running ? 'kevoai-action kevoai-action-running' : 'kevoai-action'}
                title={getPersonaDescription(a.id) || label}
                disabled={busy}
                onClick={() => press(a.id)}
              >
                {running && <FaSpinner className="kevoai-spin" aria-hidden />}
                {label}
              </button>
            );
          })}
        </div>

        <StatusBox run={run} onCancel={() => runner.cancel()} onClear={() => runner.clearSession()} />

        <div className="kevoai-activity">
          <div className="kevoai-activity-head">
            <h3>Activity &amp; Notification Toasts</h3>
            {toasts.length > 0 && (
              <button
                type="button"
                className="btn secondary kevoai-small"
                title="Clear Notification History"
                onClick={() => toasts.forEach((x) => app.removeToast(x.id))}
              >
                Clear Toasts
              </button>
            )}
          </div>
          {toasts.length === 0 ? (
            <p>No recent activity. Select a persona above to start.</p>
          ) : (
            <ul className="kevoai-toast-list">
              {[...toasts].reverse().map((x) => (
                <li key={x.id} style={{ borderLeftColor: TOAST_BORDER[x.type] ?? TOAST_BORDER.info }}>
                  <ToastIcon type={x.type} /> {x.message}
                </li>
              ))}
            </ul>
          )}
        </div>

        {!isDesktopApp() && (
          <button
            type="button"
            className="btn secondary"
            disabled={reportCount === 0}
            title={reportCount === 0 ? t('kevoai.report.download_empty_tooltip') : undefined}
            onClick={downloadAIReports}
          >
            {t('kevoai.report.download_button')}
          </button>
        )}
      </div>
      <AIReportModal
        open={reportOpen}
        onClose={() => {
          setReportOpen(false);
          setReportCount(loadAIReports().length);
        }}
        showToast={app.showToast}
        lastAIAction={run.lastAIAction}
        aiAgent={config?.agent ?? null}
        aiModel={config?.model ?? null}
        lastUserPrompt={run.lastUserPrompt}
        lastAIResponse={run.lastAIResponse}
      />
    </div>
  );
}
