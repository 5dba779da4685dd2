// The export dialogs beside the notes library on a bare page, for the browser test of the cloud
// target: the application state with the export, notes and files registrations drawn by the real
// hosts, a text area for the document and a list of the notices. Built with esbuild.
import { createRoot } from 'react-dom/client';
import { AppStateProvider, DialogHost, MountHost, PanelHost, createAppStore, useAppActions, useAppState } from '../src/app';
import { register as registerExport } from '../src/export';
import { register as registerFiles } from '../src/files';
import { LanguageProvider } from '../src/i18n';
import { register as registerNotes } from '../src/notes';
import '../src/ui-kit/modal.css';

registerExport();
registerFiles();
registerNotes();
const store = createAppStore();
(window as unknown as Record<string, unknown>).appState = () => store.getState();

function Harness() {
  const { text, toasts } = useAppState((s) => ({ text: s.text, toasts: s.toasts }));
  const { textEdited, setPanel, openDialog } = useAppActions();
  return (
    <div>
      <button id="open-notes" onClick={() => setPanel('notes', true)}>Notes</button>
      <button id="open-exports" onClick={() => openDialog('export')}>Exports</button>
      <textarea id="editor" value={text} onChange={(e) => textEdited(e.target.value)} />
      <ul id="toasts">
        {toasts.map((t) => (
          <li key={t.id} data-type={t.type}>
            {t.message}
          </li>
        ))}
      </ul>
      <PanelHost name="notes" />
      <DialogHost />
      <MountHost />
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
