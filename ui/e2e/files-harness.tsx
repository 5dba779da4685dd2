// A minimal root for the file flows, bundled into a page by the browser tests: the same
// application state and dialogs the root component uses, with plain buttons for the commands.
import { createRoot } from 'react-dom/client';
import { AppStateProvider, createAppStore, useAppActions, useAppState } from '../src/app';
import { translate } from '../src/i18n/translate';
import english from '../src/locales/en.json';
import { InlineConfirm } from '../src/ui-kit';
import { useFileFlows } from '../src/files';
import { PasswordModal } from '../src/files/PasswordModal';
import { decryptBytesToText, encryptTextToBytes } from '../src/vault/qvlt';
import { folderTarget, stampOf } from '../src/files/diskStamp';

const store = createAppStore();
store.actions.setTranslator((key, fallback) => translate(english, english, key, fallback));

function Harness() {
  const flows = useFileFlows();
  const { text, path, toasts, confirm, password } = useAppState((s) => ({
    text: s.text,
    path: s.file.path,
    toasts: s.toasts,
    confirm: s.confirm,
    password: s.password,
  }));
  const { setText, updateFile, markSaved, closeConfirm, closePassword } = useAppActions();

  const w = window as unknown as Record<string, unknown>;
  // A folder opened with one of its files, as the repository file list does; `text` is the file's text as read.
  w.useFolder = (handle: FileSystemDirectoryHandle, filePath: string, text?: string) => {
    updateFile({ folderHandle: handle, path: filePath });
    if (text !== undefined) {
      setText(text);
      markSaved(text);
      updateFile({ diskStamp: stampOf(folderTarget(handle, filePath), null, text) });
    }
  };
  w.qvlt = { encryptTextToBytes, decryptBytesToText };

  return (
    <div>
      <button id="new" onClick={() => void flows.handleNewFile()}>New</button>
      <button id="open" onClick={() => void flows.handleOpenMarkdown()}>Open</button>
      <button id="open-encrypted" onClick={() => flows.handleOpenEncrypted()}>Open Encrypted</button>
      <button id="save" onClick={() => void flows.saveDocument()}>Save</button>
      <button id="save-as" onClick={() => void flows.handleSaveAs()}>Save As</button>
      <output id="path">{path ?? ''}</output>
      <textarea id="editor" value={text} onChange={(e) => setText(e.target.value)} />
      <ul id="toasts">
        {toasts.map((t) => (
          <li key={t.id} data-type={t.type}>
            {t.message}
          </li>
        ))}
      </ul>
      <PasswordModal
        open={password.open}
        title={password.title}
        promptText={password.promptText}
        onClose={closePassword}
        onSubmit={password.onSubmit}
      />
      <InlineConfirm request={confirm} onClose={closeConfirm} />
    </div>
  );
}

createRoot(document.getElementById('harness')!).render(
  <AppStateProvider store={store}>
    <Harness />
  </AppStateProvider>,
);
