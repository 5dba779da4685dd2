// First: the preview's rendering worker starts loading while the rest of the page's code runs.
import './preview/earlyWorker';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { pageGlobals } from './platform';
import { App } from './root/App';
import { applyStoredTheme } from './themes';
import { LanguageProvider } from './i18n/LanguageProvider';
import './root/App.css';

// The byte-buffer global that some libraries expect (git, document converters) comes in a chunk of
// its own right after start-up; nothing drawn at start needs it, and those libraries load later.
const w = pageGlobals();
if (w) {
  w.global = window;
  void import('buffer').then(({ Buffer }) => {
    w.Buffer ??= Buffer;
  });
}

applyStoredTheme();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LanguageProvider>
      <App />
    </LanguageProvider>
  </StrictMode>,
);
