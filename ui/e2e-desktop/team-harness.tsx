// The KevoTeam panel as the root hosts it, mounted into the real program's page by the desktop
// test (built with the realtime database set to the stand-in): the page's own thread renders it
// beside the editor, so a message that held that thread would hold the editor too.
import { createRoot } from 'react-dom/client';
import { AppStateProvider, createAppStore } from '../src/app';
import { LanguageProvider } from '../src/i18n';
import KevoTeamPanel from '../src/team/KevoTeamPanel';

const host = document.createElement('div');
host.id = 'team-harness';
document.body.append(host);
createRoot(host).render(
  <LanguageProvider>
    <AppStateProvider store={createAppStore()}>
      <KevoTeamPanel close={() => {}} />
    </AppStateProvider>
  </LanguageProvider>,
);
