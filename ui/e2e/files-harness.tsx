// A minimal root for the file flows, bundled into a page by the browser tests: the same state,
// setters and dialogs the root component hands the flows, with plain buttons for the commands.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { CLOSED_CONFIRM, InlineConfirm, type ConfirmRequest } from '../src/ui-kit';
import { PasswordModal, useFileFlows, type FileFlowState, CLEAN_GIT_STATUS } from '../src/files';
import { decryptBytesToText, encryptTextToBytes } from '../src/files/qvlt';

type Toast = { message: string; type: string };

function Harness() {
  const [editorContent, setEditorContent] = useState('');
  const [currentFilePath, setCurrentFilePath] = useState<string | null>(null);
  const [currentCloudNote, setCurrentCloudNote] = useState<FileFlowState['currentCloudNote']>(null);
  const [currentDirHandle, setCurrentDirHandle] = useState<FileFlowState['currentDirHandle']>(null);
  const [currentRepoPath, setCurrentRepoPath] = useState<string | null>(null);
  const [isGitRepo, setIsGitRepo] = useState(false);
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [confirm, setConfirm] = useState<ConfirmRequest>(CLOSED_CONFIRM);
  const [password, setPassword] = useState({ open: false, title: '', promptText: '', onSubmit: (_: string) => {} });

  const flows = useFileFlows({
    state: { editorContent, currentFilePath, currentCloudNote, currentDirHandle, currentRepoPath, isGitRepo },
    setEditorContent,
    handleClear: () => setEditorContent(''),
    setCurrentFilePath,
    setCurrentCloudNote,
    setCurrentDirHandle,
    setCurrentRepoPath,
    setIsGitRepo,
    setGitStatus: () => {},
    gitManager: null,
    refreshGitStatus: () => {},
    showToast: (message, type = 'info') => setToasts((t) => [...t, { message, type }]),
    askDecryptPassword: (onSubmit) =>
      setPassword({
        open: true,
        title: 'Decrypt File',
        promptText: 'Enter the password for the .qvlt file.',
        onSubmit: (value) => {
          onSubmit(value);
          setPassword((p) => ({ ...p, open: false }));
        },
      }),
    openConfirm: (request) => setConfirm({ ...request, open: true }),
  });

  const w = window as unknown as Record<string, unknown>;
  w.useFolder = (handle: FileSystemDirectoryHandle, path: string) => {
    setCurrentDirHandle(handle);
    setCurrentFilePath(path);
  };
  w.qvlt = { encryptTextToBytes, decryptBytesToText };
  void CLEAN_GIT_STATUS;

  return (
    <div>
      <button id="new" onClick={() => void flows.handleNewFile()}>New</button>
      <button id="open" onClick={() => void flows.handleOpenMarkdown()}>Open</button>
      <button id="open-encrypted" onClick={() => flows.handleOpenEncrypted()}>Open Encrypted</button>
      <button id="save" onClick={() => void flows.saveDocument()}>Save</button>
      <button id="save-as" onClick={() => void flows.handleSaveAs()}>Save As</button>
      <output id="path">{currentFilePath ?? ''}</output>
      <textarea id="editor" value={editorContent} onChange={(e) => setEditorContent(e.target.value)} />
      <ul id="toasts">
        {toasts.map((t, i) => (
          <li key={i} data-type={t.type}>
            {t.message}
          </li>
        ))}
      </ul>
      <PasswordModal
        open={password.open}
        title={password.title}
        promptText={password.promptText}
        onClose={() => setPassword((p) => ({ ...p, open: false }))}
        onSubmit={password.onSubmit}
      />
      <InlineConfirm request={confirm} onClose={() => setConfirm((c) => ({ ...c, open: false }))} />
    </div>
  );
}

createRoot(document.getElementById('harness')!).render(<Harness />);
