// The KevoTeam panel as the root hosts it, bundled into a page by the browser test, with the
// document text shown so that "Insert" can be checked.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppStateProvider, createAppStore, useAppState } from '../src/app';
import { LanguageProvider } from '../src/i18n';
import KevoTeamPanel from '../src/team/KevoTeamPanel';

function Documented() {
  const text = useAppState((s) => s.text);
  return <pre id="doc">{text}</pre>;
}

createRoot(document.getElementById('harness')!).render(
  <StrictMode>
    <LanguageProvider>
      <AppStateProvider store={createAppStore()}>
        <Documented />
        <KevoTeamPanel close={() => {}} />
      </AppStateProvider>
    </LanguageProvider>
  </StrictMode>,
);
