// The consent bar and analytics as the root component wires them, bundled into a page by the
// browser test: the bar, the start of analytics at mount, and a feature report on demand.
import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { AnalyticsConsentBanner, initAnalytics, trackFeature } from '../src/analytics';
import { LanguageProvider } from '../src/i18n';

function Harness() {
  useEffect(() => {
    void initAnalytics();
  }, []);
  return (
    <>
      <button type="button" onClick={() => trackFeature('file', 'open')}>
        File
      </button>
      <AnalyticsConsentBanner />
    </>
  );
}

createRoot(document.getElementById('harness')!).render(
  <StrictMode>
    <LanguageProvider>
      <Harness />
    </LanguageProvider>
  </StrictMode>,
);
