import { useState } from 'react';
import { useLanguage } from '../i18n';
import { hasBeenAskedConsent, setAnalyticsConsent } from './analytics';
import './AnalyticsConsentBanner.css';

/** Asks once for analytics consent; gone for good once the user has answered. */
export function AnalyticsConsentBanner() {
  const { t } = useLanguage();
  // Decided at the first rendering only.
  const [visible, setVisible] = useState(() => !hasBeenAskedConsent());
  if (!visible) return null;

  const answer = (consent: boolean) => {
    setAnalyticsConsent(consent);
    setVisible(false);
  };

  return (
    <div className="analytics-consent-banner" role="banner" aria-label="Analytics consent">
      <p className="analytics-consent-message">{t('analytics.consent_message')}</p>
      <div className="analytics-consent-actions">
        <button type="button" className="analytics-consent-decline" onClick={() => answer(false)}>
          {t('analytics.decline')}
        </button>
        <button type="button" className="analytics-consent-accept" onClick={() => answer(true)}>
          {t('analytics.accept')}
        </button>
      </div>
    </div>
  );
}
