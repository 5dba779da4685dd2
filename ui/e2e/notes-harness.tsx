// The notes library on a bare page, for the browser tests: the application state, the RoroDivoz
// panel, the notes mount and saver (note glue behind Save), the transfer dialog and the password question,
// with plain controls for the editor and Save. Built with esbuild and a test build's settings.
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { AppStateProvider, createAppStore, ready, registerSavers, useAppActions, useAppState, useAppStore } from '../src/app';
import { useFileFlows } from '../src/files';
import { PasswordModal } from '../src/files/PasswordModal';
import { decryptBytesToText, encryptTextToBytes } from '../src/vault/qvlt';
import { LanguageProvider } from '../src/i18n';
import NotesMount from '../src/notes/NotesMount';
import noteSaver from '../src/notes/noteSaver';
import NotesSidebar from '../src/notes/NotesSidebar';
import TransferMarkdownModal from '../src/notes/TransferMarkdownModal';
import '../src/ui-kit/modal.css';

const store = createAppStore();
registerSavers({ 'cloud-note': ready(noteSaver) });

function Harness() {
  const flows = useFileFlows();
  const app = useAppStore();
  const { text, note, toasts, password, panel, dialog } = useAppState((s) => ({
    text: s.text,
    note: s.file.cloudNote,
    toasts: s.toasts,
    password: s.password,
    panel: s.panels.notes,
    dialog: s.openDialog?.kind ?? null,
  }));
  const { textEdited, closePassword, setPanel, openDialog, closeDialog } = useAppActions();
  useEffect(() => {
    const w = window as unknown as Record<string, unknown>;
    w.qvlt = { encryptTextToBytes, decryptBytesToText };
    w.appState = () => app.getState();
  }, [app]);
  return (
    <div>
      <button id="open-notes" onClick={() => setPanel('notes', true)}>Notes</button>
      <button id="open-transfer" onClick={() => openDialog('transfer')}>Transfer</button>
      <button id="save" onClick={() => void flows.saveDocument()}>Save</button>
      <output id="note" data-unsaved={note ? String(note.hasUnsavedChanges) : ''}>{note?.title ?? ''}</output>
      <textarea id="editor" value={text} onChange={(e) => textEdited(e.target.value)} />
      <ul id="toasts">
        {toasts.map((t) => (
          <li key={t.id} data-type={t.type}>
            {t.message}
          </li>
        ))}
      </ul>
      <NotesMount />
      {panel && <NotesSidebar close={() => setPanel('notes', false)} />}
      {dialog === 'transfer' && <TransferMarkdownModal payload={undefined} close={() => closeDialog('transfer')} />}
      <PasswordModal open={password.open} title={password.title} promptText={password.promptText} onClose={closePassword} onSubmit={password.onSubmit} />
    </div>
  );
}

createRoot(document.getElementById('harness')!).render(
  <LanguageProvider>
    <AppStateProvider store={store}>
      <Harness />
    </AppStateProvider>
  </LanguageProvider>,
);
document.body.dataset.ready = 'true';
