// Analytics as the root mounts it: the session starts (only with the user's consent) once this
// chunk has loaded, and the consent banner is shown until the user answers.
import { useEffect } from 'react';
import { AnalyticsConsentBanner } from './AnalyticsConsentBanner';
import { initAnalytics } from './analytics';

export default function AnalyticsMount() {
  useEffect(() => {
    void initAnalytics();
  }, []);
  return <AnalyticsConsentBanner />;
}
