// The git flows of the page: every git action the user starts (the git dialog's tiles, the clone,
// credential, commit and history dialogs, the repository file list) runs here, against the
// backend, the credential vault and the current-file record, and ends in toasts.
import { isDocumentModified, type AppStore } from '../app';
import { trackError } from '../analytics';
import {
  CHANGED_ON_DISK,
  contentLook,
  DesktopFileHandler,
  folderTarget,
  handleLook,
  fileFlowsFor,
  pathLook,
  pathTarget,
  repoTarget,
  reportWriteFailure,
  showReloaded,
  stampAfter,
  WebFileHandler,
  writeUnlessChanged,
  type Look,
} from '../files';
import { repositoryShown } from '../document';
import { createLogger, isDesktopApp, prefixed, shell } from '../platform';
import { englishText, shownText, type TextOf } from '../i18n/textError';
import { gitCredentialStore, type GitCredentialStore } from './credentialVault';
import {
  CLEAN_STATUS,
  UNKNOWN_STATUS,
  UNTRUSTED_STATUS,
  type GitStatusState,
  type GitStore,
  type PendingAction,
} from './gitState';
import { grantProxyConsent, ProxyConsentError } from './proxySettings';
import {
  CloneCancelledError,
  CloneFolderError,
  GitIdentityMissingError,
  trustAnswerNotice,
  type CommitIdentity,
  type GitBackend,
} from './types';
import { isPushRejected, stripUserInfo, urlOrigin } from './urls';

const logger = createLogger('App');

export const NOT_READY = 'Git manager not initialized yet. Please wait.';
export const NO_REPO = 'No active Git repository. Please clone a repository first.';
export const NO_FILE = 'No file is currently open from a Git repository.';

export interface GitFlowDeps {
  app: AppStore;
  git: GitStore;
  vault?: GitCredentialStore;
  isDesktop?: () => boolean;
  later?: (fn: () => void, ms: number) => void;
  report?: (category: string, message: string) => void;
}

/** A failure's text without any user information an address in it carried; in the interface language where `text` is given. */
const safeMessage = (err: unknown, text: TextOf = englishText) => stripUserInfo(shownText(text, err));
const toSlashes = (p: string) => p.replace(/\\/g, '/');

/** The path of a file relative to its repository; a file outside it ("/" boundary) stays as it is. */
export function repoRelativePath(filePath: string, repoPath: string): string {
  const file = toSlashes(filePath);
  const repo = toSlashes(repoPath).replace(/\/+$/, '');
  return repo && file.startsWith(`${repo}/`) ? file.slice(repo.length + 1) : file;
}

export type GitFlows = ReturnType<typeof createGitFlows>;

/** The actions whose notices replace one another: a later one takes the place of one still shown. */
type GitAction = 'clone' | 'commit' | 'credentials' | 'fetch' | 'pull' | 'push' | 'stage' | 'trust' | 'unlock';

export function createGitFlows(deps: GitFlowDeps) {
  const { app, git } = deps;
  const vault = deps.vault ?? gitCredentialStore;
  const desktop = deps.isDesktop ?? isDesktopApp;
  const later = deps.later ?? ((fn: () => void, ms: number) => void setTimeout(fn, ms));
  const report = deps.report ?? trackError;
  const act = () => app.actions;
  const file = () => app.getState().file;
  const backend = () => git.getState().backend;
  // User-info never reaches a toast. A notice of an action replaces that action's earlier one
  // still shown: after a failure and a retry that works, only the success stands.
  const toast = (message: string, type: 'success' | 'error' | 'warning' | 'info' = 'info', action?: GitAction) =>
    act().showToast(stripUserInfo(message), type, action && `git-${action}`);
  const textOf = (key: string, params?: Record<string, string>) => act().text(`safeguards.${key}`, params);
  /** Why git does not run in a repository made elsewhere, and the one way to let it. */
  const untrustedText = (folder: string) =>
    textOf('repository_untrusted_message', { folder, button: textOf('repository_not_trusted') });
  let pending: PendingAction | null = null;

  const runPending = () => {
    const action = pending;
    pending = null;
    if (action) void Promise.resolve(action()).catch((err) => logger.error('Waiting git action failed:', safeMessage(err)));
  };

  /** Asks before credentials pass the CORS proxy; a yes records it and runs the action again. */
  const askProxyConsent = (err: ProxyConsentError, retry: () => void) =>
    act().openConfirm({
      title: textOf('proxy_consent_title'),
      message: textOf('proxy_consent_message', { proxy: urlOrigin(err.proxy) ?? err.proxy }),
      confirmLabel: textOf('allow'),
      cancelLabel: act().text('actions.cancel'),
      onConfirm: () => {
        grantProxyConsent(err.proxy);
        retry();
      },
    });

  const setStatus = (status: GitStatusState) => git.setState({ status });

  /**
   * A failure of a git action in the user's words. A repository the user has not trusted says so
   * (once per repository unless the user acted) and shows it in the status bar.
   */
  function gitFailure(prefix: string, err: unknown, asked = true, action?: GitAction): void {
    const m = safeMessage(err, act().text);
    if (!shell.isUntrustedRefusal(m)) {
      toast(prefixed(prefix, m), 'error', action);
      return;
    }
    // Named as the shell named it in its refusal: the repository's top.
    const folder = shell.untrustedRepository(m) ?? repositoryShown(file()) ?? backend()?.getRepoDir() ?? '';
    const known = git.getState().status.status === 'untrusted';
    setStatus(UNTRUSTED_STATUS);
    if (asked || !known) toast(untrustedText(folder), 'warning');
  }

  async function refreshGitStatus(): Promise<void> {
    const { isGitRepo, repoPath } = file();
    const b = backend();
    if (!isGitRepo || !repoPath || !b) {
      setStatus(CLEAN_STATUS);
      return;
    }
    try {
      const branch = await b.getCurrentBranch();
      const s = await b.status();
      const count = s.modified.length + s.staged.length + s.untracked.length;
      setStatus({ branch: branch || 'main', modifiedCount: count, status: count > 0 ? 'modified' : 'clean' });
    } catch (err) {
      if (shell.isUntrustedRefusal(safeMessage(err))) return gitFailure('', err, false);
      logger.warn('Failed to update git status:', safeMessage(err));
      // What could not be read is not known: no state is guessed.
      setStatus(UNKNOWN_STATUS);
    }
  }

  /** The native question whether to trust the active repository; a yes reads its status. */
  async function trustRepository(): Promise<void> {
    const b = backend();
    if (!b) return toast(NOT_READY, 'info');
    if (!file().isGitRepo || !b.trustRepository) return toast(NO_REPO, 'info');
    try {
      if (!(await b.trustRepository(act().language()))) {
        toast(textOf('repository_stays_untrusted'), 'info', 'trust');
        return;
      }
      toast(textOf('repository_trusted', { folder: repositoryShown(file()) ?? b.getRepoDir() ?? '' }), 'success', 'trust');
      setStatus(UNKNOWN_STATUS);
      await refreshGitStatus();
    } catch (err) {
      const notice = trustAnswerNotice(safeMessage(err));
      if (notice) toast(act().text(notice.key, notice.params), 'warning', 'trust');
      else toast(prefixed('Failed to trust the repository', safeMessage(err, act().text)), 'error', 'trust');
    }
  }

  async function openGitCredentialsSetup(): Promise<void> {
    if (vault.hasMasterPassword() && vault.isUnlocked()) {
      let initialUsername = '';
      let initialToken = '';
      try {
        const found = await vault.getCredentials();
        if (found) ({ username: initialUsername, token: initialToken } = found);
      } catch (err) {
        logger.warn('Failed to load credentials for prefill:', safeMessage(err));
      }
      act().openDialog('git-credentials', { isSetup: pending === null, initialUsername, initialToken });
      return;
    }
    if (vault.hasMasterPassword()) {
      pending = openGitCredentialsSetup;
      act().openDialog('git-master-password', { isSetup: false });
      return;
    }
    act().openDialog('git-master-password', { isSetup: true });
  }

  async function ensureGitCredentials(action: PendingAction): Promise<boolean> {
    // What waits is the gate and the action together: after the unlock the stored credentials
    // are loaded into the backend before the action runs.
    const again: PendingAction = async () => {
      if (await ensureGitCredentials(action)) await action();
    };
    const b = backend();
    if (!b) {
      toast(NOT_READY, 'info');
      return false;
    }
    if (!vault.hasCredentials()) {
      pending = again;
      await openGitCredentialsSetup();
      return false;
    }
    if (!vault.isUnlocked()) {
      pending = again;
      act().openDialog('git-master-password', { isSetup: false });
      return false;
    }
    if (await b.loadStoredCredentials()) return true;
    toast('Failed to load credentials. Please set up credentials again.', 'error');
    pending = again;
    await openGitCredentialsSetup();
    return false;
  }

  async function cloneStep(url: string, targetDir: string, branch?: string): Promise<void> {
    const b = backend();
    if (!b) {
      toast(NOT_READY, 'error');
      return;
    }
    toast('Cloning repository... This may take a moment.', 'info', 'clone');
    const folder = git.getState().cloneFolder;
    if (!desktop() && folder) {
      act().updateFile({ folderHandle: folder.handle });
      b.setDirHandle?.(folder.handle);
    }
    // Stored credentials serve the clone too, when they belong to its origin.
    if (vault.isUnlocked() && vault.hasCredentials()) await b.loadStoredCredentials(url);
    const controller = new AbortController();
    git.setState({ clone: { progress: { phase: 'Cloning' }, cancel: () => controller.abort() } });
    try {
      await b.clone(url, targetDir, { singleBranch: true, depth: 1, ref: branch, language: act().language() }, {
        signal: controller.signal,
        onProgress: (progress) => git.setState((s) => ({ clone: s.clone && { ...s.clone, progress } })),
      });
      const repoPath = b.getRepoDir() || targetDir;
      act().updateFile({ repoPath, repoTop: null, repoFile: null, isGitRepo: true });
      const files = await b.getRepoFiles();
      act().openDialog('git-files', { files, repoPath });
      toast('Repository cloned successfully!', 'success', 'clone');
    } catch (err) {
      if (err instanceof CloneCancelledError) {
        toast(act().text('safeguards.clone_cancelled'), 'info', 'clone');
        return;
      }
      if (err instanceof CloneFolderError) {
        toast(act().text(err.key, err.params), 'error', 'clone');
        return;
      }
      if (err instanceof ProxyConsentError) {
        askProxyConsent(err, () => void cloneStep(url, targetDir, branch));
        return;
      }
      const notice = trustAnswerNotice(safeMessage(err));
      if (notice) {
        toast(act().text(notice.key, notice.params), 'warning', 'clone');
        return;
      }
      const m = safeMessage(err, act().text);
      report('git', `Clone failed: ${m}`);
      if (/401|authentication|Authentication failed/.test(m)) {
        toast('Authentication required. Please set up Git credentials first.', 'error', 'clone');
        toast('Opening credentials setup...', 'info');
        later(() => void openGitCredentialsSetup(), 1000);
      } else {
        toast(prefixed('Failed to clone repository', m), 'error', 'clone');
      }
    } finally {
      git.setState({ clone: null });
    }
  }

  function handleCloneSubmit(url: string, targetDir: string, branch?: string): void {
    act().closeDialog('git-clone');
    const step = () => cloneStep(url, targetDir, branch);
    if (vault.hasCredentials()) {
      if (!vault.isUnlocked()) {
        toast('Please unlock your credentials first', 'info');
        pending = step;
        act().openDialog('git-master-password', { isSetup: false });
        return;
      }
      void step();
      return;
    }
    act().openConfirm({
      title: 'Authentication Required?',
      message: 'This repository may require authentication. Would you like to set up Git credentials before cloning?',
      confirmLabel: 'Setup Credentials',
      cancelLabel: 'Try Without Auth',
      onConfirm: () => {
        pending = step;
        void openGitCredentialsSetup();
      },
      onCancel: () => void step(),
      // Escape answers neither: nothing is cloned.
      onDismiss: () => {},
    });
  }

  async function openRepository(): Promise<void> {
    const b = backend();
    if (desktop()) {
      // The picked folder's repository, named by its top; none for a plain folder.
      let repoTop: string | null = null;
      try {
        await DesktopFileHandler.handleDesktopOpenRepository(
          async (folder, _root, top) => {
            repoTop = top;
            act().updateFile({ repoPath: folder, repoTop, repoFile: null, isGitRepo: true });
            b?.setRepoDir(folder);
            toast(`Git repository opened: ${top}`, 'success');
            await refreshGitStatus();
          },
          (files, folder) => {
            act().updateFile({ repoPath: folder, repoTop, repoFile: null });
            b?.setRepoDir(folder);
            if (files.length) act().openDialog('git-files', { files, repoPath: repoTop ?? folder });
            else toast('No markdown files found in this directory', 'warning');
          },
        );
      } catch (err) {
        logger.error('Failed to open repository:', safeMessage(err));
      }
      return;
    }
    await WebFileHandler.handleOpenRepository(
      async (name, handle) => {
        act().updateFile({ folderHandle: handle, repoPath: name, repoTop: null, repoFile: null, isGitRepo: true });
        if (b) {
          try {
            if (!b.openRepoFromHandle) throw new Error('This git backend cannot load a folder');
            await b.openRepoFromHandle(handle, `/${name}`);
          } catch (err) {
            logger.error('Failed to load the repository into the browser:', safeMessage(err));
            b.setRepoDir(`/${name}`);
            b.setDirHandle?.(handle);
          }
        }
        toast(`Git repository opened: ${name}`, 'success');
        await refreshGitStatus();
      },
      (files, handle) => {
        act().updateFile({ folderHandle: handle });
        if (files.length) act().openDialog('git-files', { files, repoPath: file().repoPath ?? handle.name });
        else toast('No markdown files found in this directory', 'warning');
      },
    );
  }

  /** Where a Save of a repository file writes, and how that file is looked at before. */
  function repoFileOnDisk(filePath: string, repo: string, b: GitBackend | null) {
    const relative = repoRelativePath(filePath, repo);
    if (desktop()) {
      const absolute = DesktopFileHandler.resolvePath(filePath, repo);
      return { relative, absolute, target: pathTarget(absolute), look: pathLook(absolute) };
    }
    // A plain folder (no repository) is saved through its handle.
    const folder = file().folderHandle;
    if (!file().isGitRepo && folder?.kind === 'directory') {
      const look = handleLook(() => WebFileHandler.fileInDirectory(folder, relative));
      return { relative, absolute: null, target: folderTarget(folder, relative), look };
    }
    // The in-browser repository: a file it does not hold is a file to write again.
    const look: Look = contentLook(async () => (b ? b.readFile(relative).catch(() => null) : null));
    return { relative, absolute: null, target: repoTarget(repo, relative), look };
  }

  async function selectRepoFile(path: string): Promise<void> {
    act().closeDialog('git-files');
    const repo = file().repoPath;
    if (!repo) return;
    if (!(await fileFlowsFor(app).askToSaveFirst())) return;
    try {
      let content: string;
      let openedPath = path;
      const handle = file().folderHandle;
      // Browser mode reads from the in-browser repository (a clone needs no local folder), and
      // from the local folder when that fails.
      if (!desktop()) {
        try {
          const b = backend();
          if (!b) throw new Error(NOT_READY);
          content = await b.readFile(path);
        } catch (err) {
          if (!handle || handle.kind !== 'directory') throw err;
          const read = await WebFileHandler.readFileFromDirectory(handle, path);
          if (!read) throw new Error('Failed to read file from directory');
          content = read.content;
        }
      } else {
        const read = await DesktopFileHandler.readDesktopFile(repo, path);
        if (!read) throw new Error('Failed to read file from Desktop file handler');
        content = read.content;
        openedPath = read.path;
      }
      act().loadText(content);
      act().markSaved(content);
      act().updateFile({ path: openedPath, cloudNote: null, diskStamp: null });
      toast(`Opened: ${path}`, 'success');
      const { target, look } = repoFileOnDisk(openedPath, repo, backend());
      act().updateFile({ diskStamp: await stampAfter(target, look, content) });
    } catch (err) {
      toast(prefixed('Failed to open file', safeMessage(err, act().text)), 'error');
    }
  }

  async function pull(): Promise<void> {
    const b = backend();
    if (!b) return toast(NOT_READY, 'info');
    if (!file().isGitRepo) return toast(NO_REPO, 'info');
    try {
      await b.pull();
      toast('Successfully pulled latest changes!', 'success', 'pull');
    } catch (err) {
      if (err instanceof ProxyConsentError) return askProxyConsent(err, () => void pull());
      gitFailure('Failed to pull changes', err, true, 'pull');
    }
  }

  async function fetchUpdates(): Promise<void> {
    if (!file().isGitRepo) return toast(NO_REPO, 'info');
    const b = backend();
    if (!b) return toast(NOT_READY, 'info');
    try {
      await b.fetch();
      toast('Successfully fetched updates!', 'success', 'fetch');
    } catch (err) {
      if (err instanceof ProxyConsentError) return askProxyConsent(err, () => void fetchUpdates());
      gitFailure('Failed to fetch updates', err, true, 'fetch');
    }
  }

  async function pushStep(): Promise<void> {
    const b = backend();
    if (!b) return toast(NOT_READY, 'info');
    try {
      await b.push();
      toast('Successfully pushed changes!', 'success', 'push');
      await refreshGitStatus();
    } catch (err) {
      if (err instanceof ProxyConsentError) return askProxyConsent(err, () => void pushStep());
      const m = safeMessage(err, act().text);
      if (shell.isUntrustedRefusal(m)) return gitFailure('Failed to push changes', err);
      report('git', `Push failed: ${m}`);
      if (isPushRejected(m)) toast("Push rejected: Remote has changes you don't have. Please Pull first.", 'error', 'push');
      else toast(prefixed('Failed to push changes', m), 'error', 'push');
    }
  }

  async function push(): Promise<void> {
    if (!file().isGitRepo) return toast(NO_REPO, 'info');
    if (await ensureGitCredentials(pushStep)) await pushStep();
  }

  async function openCommit(): Promise<void> {
    if (!file().isGitRepo) return toast(NO_REPO, 'info');
    const b = backend();
    if (!b) return toast(NOT_READY, 'info');
    try {
      const s = await b.status();
      const modifiedFiles = [...s.modified, ...s.staged, ...s.untracked];
      // Where git knows no author, the dialog asks for one before the first try.
      const known = commitIdentity ? null : await b.knownIdentity?.();
      const identity = known && (!known.name || !known.email) ? known : undefined;
      act().openDialog('git-commit', identity ? { modifiedFiles, identity } : { modifiedFiles });
    } catch (err) {
      gitFailure('Failed to get repository status', err);
    }
  }

  // The name and e-mail the user gave for a commit, kept for the page's later commits.
  let commitIdentity: CommitIdentity | undefined;

  /**
   * Commits, then pushes. Answers 'identity' when git does not know the author, so the dialog can
   * ask for the name and e-mail and call again with them.
   */
  async function handleGitCommit(message: string, description?: string, identity?: CommitIdentity): Promise<'identity' | void> {
    const b = backend();
    if (!b) return toast(NOT_READY, 'info');
    const text = description ? `${message}\n\n${description}` : message;
    const author = identity ?? commitIdentity;
    try {
      await (author ? b.commit(text, author) : b.commit(text));
    } catch (err) {
      const m = safeMessage(err, act().text);
      if (shell.isUntrustedRefusal(m)) {
        gitFailure('Failed to commit', err);
        return;
      }
      report('git', `Commit failed: ${m}`);
      const missing = err instanceof GitIdentityMissingError;
      toast(prefixed('Failed to commit', missing ? act().text('safeguards.commit_identity_missing') : m), 'error', 'commit');
      return missing ? 'identity' : undefined;
    }
    if (identity) commitIdentity = identity;
    toast('Successfully committed changes!', 'success', 'commit');
    act().closeDialog('git-commit');
    try {
      // A repository without a remote has nowhere to push to: the commit is all there is to do.
      if (await b.hasRemote()) await push();
    } catch (err) {
      logger.error('Auto-push after commit failed:', safeMessage(err));
    }
    await refreshGitStatus();
  }

  /** A note of a library folder in the repository: saved as every note is, then its file staged. */
  async function saveAndStageNote(noteFile: string, repo: string): Promise<void> {
    const b = backend();
    if (!b) return toast(`Failed to save and stage file: ${NOT_READY}`, 'error', 'stage');
    await fileFlowsFor(app).saveDocument();
    // Not saved (the note's save said why): nothing is staged.
    if (isDocumentModified(app.getState())) return;
    const relative = repoRelativePath(noteFile, repo);
    try {
      await b.add(relative);
      toast(`Saved and staged: ${relative}`, 'success', 'stage');
      await refreshGitStatus();
    } catch (err) {
      gitFailure('Failed to save and stage file', err, true, 'stage');
    }
  }

  async function saveAndStage(): Promise<void> {
    const { cloudNote, isGitRepo, repoFile, repoPath } = file();
    if (cloudNote && isGitRepo && repoFile && repoPath) return saveAndStageNote(repoFile, repoPath);
    const filePath = file().path;
    if (!filePath) return toast(NO_FILE, 'warning');
    const b = backend();
    const repo = file().repoPath || b?.getRepoDir();
    if (!repo) return toast(NO_REPO, 'info');
    if (!b) return toast(`Failed to save and stage file: ${NOT_READY}`, 'error', 'stage');
    const { relative, absolute, target, look } = repoFileOnDisk(filePath, repo, b);
    await writeUnlessChanged(app, {
      name: relative,
      target,
      look,
      reload: async () => {
        try {
          let content: string;
          if (absolute) {
            const read = await DesktopFileHandler.readFileContent(absolute);
            if (read === null) throw new Error(`Failed to read file: ${relative}`);
            content = read;
          } else content = await b.readFile(relative);
          await showReloaded(app, target, look, content);
        } catch (err) {
          toast(prefixed('Failed to open file', safeMessage(err, act().text)), 'error');
        }
      },
      write: async (expected) => {
        const text = app.getState().text;
        // Once written, the stamp is the text's, also when staging fails.
        let written: Awaited<ReturnType<typeof stampAfter>> | null = null;
        try {
          let file: ReturnType<typeof DesktopFileHandler.writtenFile> = null;
          if (absolute) {
            let refusal: unknown = null;
            const wrote = await DesktopFileHandler.writeDesktopFile(absolute, text, expected, (_path, error) => (refusal = error ?? 'unknown error'));
            if (wrote === 'changed') return CHANGED_ON_DISK;
            if (!wrote && refusal !== null) {
              // Nothing was written: the notice says why; nothing is staged.
              reportWriteFailure(app, absolute, refusal, { operation: 'stage' });
              return null;
            }
            if (!wrote) throw new Error('Failed to write file');
            file = DesktopFileHandler.writtenFile(wrote);
          } else {
            await b.writeFile(relative, text);
          }
          act().markSaved(text);
          written = await stampAfter(target, look, text, file);
          await b.add(relative);
          toast(`Saved and staged: ${relative}`, 'success', 'stage');
          await refreshGitStatus();
        } catch (err) {
          gitFailure('Failed to save and stage file', err, true, 'stage');
        }
        return written;
      },
    });
  }

  async function saveCommitPush(): Promise<void> {
    const f = file();
    if (!f.repoPath && !backend()?.getRepoDir() && !f.isGitRepo) return toast(NO_REPO, 'info');
    if (!f.path && !(f.cloudNote && f.repoFile)) return toast(NO_FILE, 'warning');
    try {
      await saveAndStage();
      await openCommit();
    } catch (err) {
      toast(prefixed('Failed to save and prepare commit', safeMessage(err, act().text)), 'error');
    }
  }

  async function viewHistory(): Promise<void> {
    const b = backend();
    if (!b) return toast(NOT_READY, 'info');
    if (!file().isGitRepo) return toast(NO_REPO, 'info');
    try {
      const commits = await b.log(20);
      act().openDialog('git-history', { commits, repoPath: repositoryShown(file()) ?? '' });
    } catch (err) {
      gitFailure('Failed to retrieve commit history', err);
    }
  }

  async function submitMasterPassword(password: string, isSetup: boolean): Promise<void> {
    act().closeDialog('git-master-password');
    try {
      if (isSetup) {
        await vault.setMasterPassword(password);
        toast('Master password created successfully!', 'success', 'unlock');
        act().openDialog('git-credentials', { isSetup: pending === null });
        return;
      }
      if (await vault.unlock(password)) {
        toast('Credentials unlocked! Stored credentials will work until you close the browser.', 'success', 'unlock');
        runPending();
      } else {
        toast('Invalid password. Please try again.', 'error', 'unlock');
      }
    } catch (err) {
      toast(prefixed('Error', safeMessage(err, act().text)), 'error', 'unlock');
    }
  }

  async function submitCredentials(username: string, token: string, remember: boolean): Promise<void> {
    act().closeDialog('git-credentials');
    try {
      const b = backend();
      // Bound to the open repository's remote when there is one, else to the first origin used.
      const remoteUrl = (await b?.getRemoteUrl()) ?? undefined;
      const credentials = remoteUrl ? { username, token, remoteUrl } : { username, token };
      b?.setCredentials(credentials);
      if (remember) {
        await vault.saveCredentials(credentials, true);
        git.setState({ hasCredentials: true });
        toast('Credentials saved securely!', 'success', 'credentials');
        // The action that waited for stored credentials goes on now.
        runPending();
      } else {
        toast('Credentials set for this session only.', 'info', 'credentials');
      }
    } catch (err) {
      toast(prefixed('Failed to save credentials', safeMessage(err, act().text)), 'error', 'credentials');
    }
  }

  function clearCredentials(): void {
    act().openConfirm({
      title: 'Clear Saved Credentials',
      message: 'Are you sure you want to clear saved credentials? You will need to enter them again.',
      confirmLabel: 'Clear Credentials',
      cancelLabel: 'Cancel',
      onConfirm: async () => {
        try {
          await vault.clearMasterPassword();
          backend()?.clearCredentials();
          git.setState({ hasCredentials: false });
          toast('Credentials and master password cleared successfully.', 'success');
        } catch (err) {
          toast(prefixed('Failed to clear credentials', safeMessage(err, act().text)), 'error');
        }
      },
    });
  }

  async function resetCredentials(): Promise<void> {
    act().closeDialog('git-master-password');
    await vault.clearMasterPassword();
    backend()?.clearCredentials();
    git.setState({ hasCredentials: false });
    toast('Credentials reset. Please set up new credentials.', 'info');
    later(() => void openGitCredentialsSetup(), 300);
  }

  function initRepo(): void {
    toast('Repository initialization is not available in web mode. Use "Clone Repository" instead.', 'info');
  }

  /**
   * The backend chosen at start. On the desktop a file opened before it was ready (from the command
   * line) may already have made its repository active: git works in that folder. Otherwise a
   * folder restored from session storage makes its repository active.
   */
  function attachBackend(b: GitBackend): void {
    git.setState({ backend: b, hasCredentials: vault.hasCredentials() });
    if (vault.hasCredentials() && !vault.isUnlocked()) logger.log('Stored git credentials are locked');
    const { isGitRepo, repoPath } = file();
    if (desktop() && isGitRepo && repoPath) {
      b.setRepoDir(repoPath);
      return;
    }
    const dir = b.getRepoDir();
    if (dir) act().updateFile({ isGitRepo: true, repoPath: dir, repoTop: null, repoFile: null });
  }

  /** One fetch and refresh of the poll; failures stay silent. */
  async function poll(): Promise<void> {
    const b = backend();
    if (!b || typeof document !== 'undefined' && document.hidden) return;
    // Nothing runs in a repository the user has not trusted.
    if (git.getState().status.status === 'untrusted') return;
    try {
      await b.fetch();
      await refreshGitStatus();
    } catch {
      // The next poll tries again.
    }
  }

  return {
    attachBackend,
    refreshGitStatus,
    trustRepository,
    setStatus,
    openGitCredentialsSetup,
    ensureGitCredentials,
    handleCloneSubmit,
    openRepository,
    selectRepoFile,
    pull,
    fetch: fetchUpdates,
    push,
    openCommit,
    handleGitCommit,
    saveAndStage,
    saveCommitPush,
    viewHistory,
    submitMasterPassword,
    submitCredentials,
    clearCredentials,
    resetCredentials,
    initRepo,
    poll,
    openClone: () => act().openDialog('git-clone'),
    hasPending: () => pending !== null,
  };
}
