// Public surface of analytics: the consent, the session and the reports other features send. The
// tracker behind app's `track`, and the mount with the consent banner, are installed by
// ./register.ts.
export { hasAnalyticsConsent, initAnalytics, setAnalyticsConsent, trackError, trackFeature } from './analytics';
export { AnalyticsConsentBanner } from './AnalyticsConsentBanner';
