export {
  ANALYTICS_CONSENT_KEY,
  ERRORS_PATH,
  FEATURES_PATH,
  SESSIONS_PATH,
  errorReportMessage,
  getPlatformLabel,
  hasAnalyticsConsent,
  hasBeenAskedConsent,
  initAnalytics,
  isAnalyticsActive,
  sessionDurationUrl,
  setAnalyticsConsent,
  trackError,
  trackFeature,
  type ErrorEvent,
  type FeatureEvent,
  type PlatformLabel,
  type SessionRecord,
} from './analytics';
export { AnalyticsConsentBanner } from './AnalyticsConsentBanner';
export { getOSLabel } from './osLabel';
export { redactMessage } from './redact';
