// The action runner: one run at a time, its working state for the panel and the scan overlay, the
// request (or the repository scan and documentation run), and how the reply reaches the document.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { track, type AppStore } from '../app';
import { createLogger, isDesktopApp, messageOf } from '../platform';
import { applyAIReply, buildSystemPrompt, runHeader } from './actions';
import { agentFailureText, callAgent as defaultCallAgent, isCancelled, type RequestOptions } from './agents';
import type { ScanProgress, ScanResult } from './repoScanner';

export type SessionStatus = 'success' | 'warning' | 'error' | 'info';
export interface AISessionResult {
  status: SessionStatus;
  message: string;
}

export interface ScanProgressState {
  isScanning: boolean;
  currentFile: string;
  filesProcessed: number;
  totalFiles: number;
}

export const IDLE_SCAN: ScanProgressState = { isScanning: false, currentFile: '', filesProcessed: 0, totalFiles: 0 };

export interface AIRunState {
  lastAIAction: string | null;
  lastUserPrompt: string | null;
  lastAIResponse: string | null;
  isWorking: boolean;
  workingAction: string | null;
  workingMessage: string | null;
  sessionResult: AISessionResult | null;
  scanProgress: ScanProgressState;
}

export type AIRunStore = StoreApi<AIRunState>;

export const createAIRunStore = (): AIRunStore =>
  createStore<AIRunState>(() => ({
    lastAIAction: null,
    lastUserPrompt: null,
    lastAIResponse: null,
    isWorking: false,
    workingAction: null,
    workingMessage: null,
    sessionResult: null,
    scanProgress: IDLE_SCAN,
  }));

type ScanArgs = { userPrompt: string; onProgress: ScanProgress; signal: AbortSignal };

export interface AIRunnerDeps {
  app: Pick<AppStore, 'getState' | 'actions'>;
  ai: AIRunStore;
  callAgent?: (system: string, user: string, options?: RequestOptions) => Promise<string>;
  isDesktop?: () => boolean;
  /** The scans and the generator are loaded on first use. */
  scanDesktop?: (args: ScanArgs & { repoPath: string }) => Promise<ScanResult>;
  scanWeb?: (args: ScanArgs & { dirHandle: FileSystemDirectoryHandle }) => Promise<ScanResult>;
  generate?: (args: { cache: ScanResult['cache']; userPrompt: string; signal: AbortSignal }) => Promise<string>;
  trackFeature?: (feature: string, action: string, meta?: Record<string, unknown>) => void;
  trackError?: (category: string, message: string) => void;
}

export interface AIRunner {
  runAIAction(actionId: string, userPrompt: string): Promise<void>;
  /** Cancels the run under way (request or scan). */
  cancel(): void;
  clearSession(): void;
}

const log = createLogger('KevoAI', { always: true });
const debug = createLogger('KevoAI');
const docLog = createLogger('KevoAI-Doc', { always: true });


export function createAIRunner(deps: AIRunnerDeps): AIRunner {
  const { app, ai } = deps;
  const agent = deps.callAgent ?? defaultCallAgent;
  const desktop = deps.isDesktop ?? isDesktopApp;
  const trackFeature = deps.trackFeature ?? track;
  const trackError =
    deps.trackError ?? ((c: string, m: string) => void import('../analytics').then((x) => x.trackError(c, m), () => {}));
  const scanDesktop = deps.scanDesktop ?? (async (a) => (await import('./repoScanner')).scanRepositoryDesktop(a));
  const scanWeb = deps.scanWeb ?? (async (a) => (await import('./repoScanner')).scanRepositoryWeb(a));
  const generate = deps.generate ?? (async (a) => (await import('./docGenerator')).generateDocumentation(a));
  let controller: AbortController | null = null;

  const act = () => app.actions;
  const set = (patch: Partial<AIRunState>) => ai.setState(patch);
  const finish = (status: SessionStatus, message: string) =>
    set({ isWorking: false, workingAction: null, workingMessage: null, sessionResult: { status, message } });

  async function runDocumentation(prompt: string, signal: AbortSignal) {
    const file = app.getState().file;
    let scan: () => Promise<ScanResult>;
    const onProgress: ScanProgress = (done, total, path) => {
      set({
        scanProgress: { isScanning: true, currentFile: path, filesProcessed: done, totalFiles: total },
        workingMessage: `Scanning repository files (${done}/${total})...`,
      });
    };
    if (desktop() && file.repoPath) {
      const repoPath = file.repoPath;
      scan = () => scanDesktop({ repoPath, userPrompt: prompt, onProgress, signal });
    } else if (!desktop() && file.folderHandle) {
      const dirHandle = file.folderHandle as FileSystemDirectoryHandle;
      scan = () => scanWeb({ dirHandle, userPrompt: prompt, onProgress, signal });
    } else {
      docLog.warn('No repository available — aborting');
      act().showToast('No Git repository loaded. Please open a repository first via KevoGit.', 'warning');
      finish('warning', 'No Git repository loaded.');
      return;
    }
    set({ scanProgress: { ...IDLE_SCAN, isScanning: true }, workingMessage: 'Scanning repository files...' });
    try {
      const result = await scan();
      if (result.cancelled) {
        act().showToast('Scan cancelled.', 'info');
        set({ scanProgress: IDLE_SCAN });
        finish('info', 'Scan cancelled.');
        return;
      }
      for (const bad of result.badRules) {
        act().notify('safeguards.ignore_rule_skipped', { line: bad.line, reason: bad.reason }, 'warning');
      }
      if (result.cache.size <= 1) {
        act().showToast('No scannable files found in the repository.', 'warning');
        set({ scanProgress: IDLE_SCAN });
        finish('warning', 'No scannable files found in repository.');
        return;
      }
      createLogger('RepoScanner', { always: true }).log(`Cache contains ${result.cache.size - 1} file summaries`);
      set({
        scanProgress: { ...ai.getState().scanProgress, currentFile: 'Generating documentation…' },
        workingMessage: 'Generating documentation with AI backend...',
      });
      const doc = await generate({ cache: result.cache, userPrompt: prompt, signal });
      if (doc) {
        act().setText(doc + '\n');
        set({ lastAIResponse: doc });
        act().showToast('KevoAI (documentation) — documentation generated.', 'success');
        finish('success', 'Documentation generated and inserted into editor.');
      } else {
        act().showToast('KevoAI (documentation) — empty response.', 'warning');
        finish('warning', 'Empty response returned.');
      }
    } catch (err) {
      const message = messageOf(err, 'Scan failed');
      docLog.error('Scan error:', message);
      trackError('ai', `Doc scan: ${message}`);
      const shown = agentFailureText(err, act().text, 'Scan failed');
      act().showToast(shown, 'error');
      finish('error', shown);
    } finally {
      set({ scanProgress: IDLE_SCAN });
    }
  }

  async function runRequest(id: string, prompt: string, signal: AbortSignal) {
    const startDoc = app.getState().text;
    const systemPrompt = buildSystemPrompt(id, startDoc, prompt);
    if (systemPrompt === undefined) {
      act().showToast(`Unknown KevoAI action: ${id}`, 'error');
      finish('error', `Unknown action: ${id}`);
      return;
    }
    // The prompt and the document stay out of the log in ordinary builds.
    log.log(`Action: ${id}`);
    debug.log(`User Prompt: ${prompt.length} chars; System Prompt: ${systemPrompt.length} chars`);
    const header = runHeader(id, prompt, systemPrompt.length);
    act().setText(app.getState().text + header);
    act().showToast(`KevoAI (${id}) — sending to AI backend...`, 'info');
    set({ workingMessage: 'Sending request to AI backend...' });
    try {
      const reply = await agent(systemPrompt, prompt, { signal });
      trackFeature('kevoai', 'use', { action: id });
      set({ lastAIResponse: reply });
      if (reply.trim() === '') {
        act().showToast(`KevoAI (${id}) — empty response from AI.`, 'warning');
        finish('warning', `Empty response received from AI (${id}).`);
        return;
      }
      const applied = applyAIReply(id, prompt, startDoc, header, reply, app.getState().text);
      act().setText(applied.text);
      if (applied.warning) act().showToast(applied.warning, 'warning');
      act().showToast(`KevoAI (${id}) — response received.`, 'success');
      finish('success', `Response received and applied to document (${id}).`);
    } catch (err) {
      if (isCancelled(err)) {
        act().notify('safeguards.ai_request_cancelled', { id }, 'info');
        finish('info', `Request cancelled (${id}).`);
        return;
      }
      const message = messageOf(err, 'Connection failed');
      log.error('Backend error:', message);
      trackError('ai', message);
      // The user reads it in the interface language; the console and the report keep the English.
      const shown = agentFailureText(err, act().text, 'Connection failed');
      act().showToast(`KevoAI error: ${shown}`, 'error');
      finish('error', `Error: ${shown}`);
    }
  }

  return {
    async runAIAction(actionId, userPrompt) {
      set({
        lastAIAction: actionId,
        lastUserPrompt: userPrompt,
        lastAIResponse: null,
        isWorking: true,
        workingAction: actionId,
        workingMessage: 'Preparing request...',
        sessionResult: null,
      });
      const own = new AbortController();
      controller = own;
      try {
        if (actionId === 'documentation') await runDocumentation(userPrompt, own.signal);
        else await runRequest(actionId, userPrompt, own.signal);
      } finally {
        if (controller === own) controller = null;
      }
    },
    cancel() {
      controller?.abort();
    },
    clearSession() {
      set({ sessionResult: null });
    },
  };
}
