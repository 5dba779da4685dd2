// The clone dialog: address, destination folder (Browse) and, under the advanced options, the
// branch and, in browser mode, the CORS proxy setting.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useAppActions, type DialogProps } from '../app';
import { DesktopFileHandler } from '../files';
import { useLanguage } from '../i18n';
import { shownText } from '../i18n/textError';
import { fillParams } from '../i18n/translate';
import { isDesktopApp, pageGlobals } from '../platform';
import { ModalFrame, SecretInput, type ShowToast } from '../ui-kit';
import { getCorsProxy, setCorsProxy } from './proxySettings';
import { useGitRuntime } from './runtime';
import type { GitStore } from './gitState';
import './git.css';

export interface CloneModalProps {
  open: boolean;
  onClose(): void;
  onSubmit(url: string, targetDir: string, branch?: string): void;
  showToast: ShowToast;
  /** Where Browse in browser mode remembers the chosen folder for the clone. */
  git?: GitStore;
}


export function CloneModal({ open, onClose, onSubmit, showToast, git }: CloneModalProps) {
  const { t } = useLanguage();
  const [url, setUrl] = useState('');
  const [folder, setFolder] = useState('');
  const [branch, setBranch] = useState('');
  const [advanced, setAdvanced] = useState(false);
  const [proxy, setProxy] = useState('');
  const urlRef = useRef<HTMLInputElement>(null);
  const desktop = isDesktopApp();

  useEffect(() => {
    if (!open) return;
    setUrl('');
    setFolder('');
    setBranch('');
    setAdvanced(false);
    setProxy(getCorsProxy());
    urlRef.current?.focus();
  }, [open]);

  if (!open) return null;
  const ready = url.trim() !== '' && folder.trim() !== '';

  const submit = () => {
    if (!ready) return;
    if (!desktop && proxy.trim() !== getCorsProxy()) {
      try {
        setCorsProxy(proxy);
      } catch (err) {
        showToast(shownText((key, params) => fillParams(t(key), params), err), 'error');
        return;
      }
    }
    onSubmit(url.trim(), folder.trim(), branch.trim() || undefined);
  };

  const browse = async () => {
    if (desktop) {
      try {
        const picked = await DesktopFileHandler.openDirectoryDialog();
        if (picked) setFolder(picked);
      } catch (err) {
        showToast(`${t('modals.clone.error_generic')}: ${(err as Error).message}`, 'error');
      }
      return;
    }
    const picker = pageGlobals()?.showDirectoryPicker;
    if (!picker) {
      showToast(t('modals.clone.error_browser_support'), 'warning');
      return;
    }
    let handle: FileSystemDirectoryHandle;
    try {
      handle = await picker.call(window, { mode: 'readwrite', startIn: 'downloads' });
    } catch (err) {
      const name = (err as { name?: string })?.name;
      if (name === 'AbortError') return;
      showToast(t(name === 'SecurityError' ? 'modals.clone.error_security' : 'modals.clone.error_generic'), 'error');
      return;
    }
    try {
      const probe = await handle.getFileHandle('.rizurazede-test', { create: true });
      const w = await probe.createWritable();
      await w.write('test');
      await w.close();
      await handle.removeEntry('.rizurazede-test');
    } catch {
      showToast(t('modals.clone.error_permission'), 'error');
      return;
    }
    setFolder(handle.name);
    git?.setState({ cloneFolder: { handle, name: handle.name } });
  };

  const onUrlKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      submit();
    }
  };

  return (
    <ModalFrame className="clone-modal" onClose={onClose} closeOnOverlay={false}>
      <h2>{t('modals.clone.title')}</h2>
      <p className="git-modal-subtitle">{t('modals.clone.subtitle')}</p>
      <label className="git-field">
        <span>{t('modals.clone.repo_url')}</span>
        <SecretInput ref={urlRef} type="text" value={url} autoComplete="off" placeholder={t('modals.clone.repo_url_placeholder')}
          onChange={(e) => setUrl(e.target.value)} onKeyDown={onUrlKey} />
        <small>{t('modals.clone.repo_url_note')}</small>
      </label>
      <label className="git-field">
        <span>{t('modals.clone.target_dir')}</span>
        <span className="git-field-row">
          <input type="text" value={folder} placeholder={t('modals.clone.target_dir_placeholder')}
            onChange={(e) => setFolder(e.target.value)} />
          <button type="button" className="modal-button" onClick={() => void browse()}>{t('actions.browse')}</button>
        </span>
        <small>{folder ? `${t('modals.clone.target_dir_selected')}${folder}` : t('modals.clone.target_dir_note')}</small>
      </label>
      <button type="button" className="git-advanced-toggle" onClick={() => setAdvanced(!advanced)}>
        {advanced ? '▼' : '▶'} {t('modals.clone.advanced')}
      </button>
      {advanced && (
        <>
          <label className="git-field">
            <span>{t('modals.clone.branch')}</span>
            <input type="text" value={branch} placeholder={t('modals.clone.branch_placeholder')}
              onChange={(e) => setBranch(e.target.value)} />
          </label>
          {!desktop && (
            <label className="git-field">
              <span>CORS proxy</span>
              <input type="text" value={proxy} placeholder="none" onChange={(e) => setProxy(e.target.value)} />
              <small>Leave empty to talk to the Git server directly (it must allow cross-origin requests).</small>
            </label>
          )}
        </>
      )}
      <div className="modal-actions">
        <button type="button" className="modal-button cancel" onClick={onClose}>{t('actions.cancel')}</button>
        <button type="button" className={ready ? 'modal-button primary submit-button-active' : 'modal-button primary submit-button-disabled'}
          disabled={!ready} onClick={submit}>
          {t('modals.clone.submit')}
        </button>
      </div>
    </ModalFrame>
  );
}

export default function CloneDialog({ close }: DialogProps<'git-clone'>) {
  const { flows, git } = useGitRuntime();
  const app = useAppActions();
  return <CloneModal open onClose={close} onSubmit={flows.handleCloneSubmit} showToast={app.showToast} git={git} />;
}
