import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Buffer } from 'buffer';
import { App } from './app/App';
import { applyTheme, getStoredTheme, isStoredThemeCustom } from './themes';
import { LanguageProvider } from './i18n/LanguageProvider';
import './app/App.css';

if (typeof window !== 'undefined') {
  const w = window as unknown as { Buffer: typeof Buffer; global: Window };
  w.Buffer = Buffer;
  w.global = window;
}

applyTheme(getStoredTheme(), isStoredThemeCustom());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LanguageProvider>
      <App />
    </LanguageProvider>
  </StrictMode>,
);
