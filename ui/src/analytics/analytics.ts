// Opt-in usage analytics. Nothing is sent before the user agrees, and nothing after the user
// withdraws. Reports go to three lists of the realtime database; every public function
// returns at once, never throws and is never awaited by its callers (initAnalytics aside). The
// database connection and its SDK are loaded with the first record to write, so a run without
// consent or without a configured database never loads them.
import type { Database, DatabaseReference } from 'firebase/database';
import { version as APP_VERSION } from '../../package.json';
import { isFeatureEnabled } from '../app';
import { createLogger, isDesktopApp } from '../platform';
import { firebaseConfig, isRealtimeDbConfigured, loadRealtimeDb } from '../realtime';
import { getOSLabel } from './osLabel';
import { redactMessage } from './redact';

const log = createLogger('Analytics', { always: true });

export const ANALYTICS_CONSENT_KEY = 'rizurazede-analytics-consent';
export const SESSIONS_PATH = 'analytics/sessions';
export const FEATURES_PATH = 'analytics/features';
export const ERRORS_PATH = 'analytics/errors';
export const MAX_ERROR_MESSAGE_LENGTH = 200;
const REDACTION_SCAN_LENGTH = 4000;

export type PlatformLabel = 'desktop' | 'web';

export interface SessionRecord {
  timestamp: number;
  platform: PlatformLabel;
  os: string;
  version: string;
}

export interface FeatureEvent {
  timestamp: number;
  feature: string;
  action: string;
  meta?: Record<string, unknown>;
}

export interface ErrorEvent {
  timestamp: number;
  category: string;
  message: string;
  platform: PlatformLabel;
}

// This run's session.
const session: {
  started: boolean;
  startTime: number | null;
  ref: DatabaseReference | null;
  beaconAttached: boolean;
} = { started: false, startTime: null, ref: null, beaconAttached: false };

type Sdk = typeof import('firebase/database');
/** The database handle with the SDK's write functions. */
interface Writer {
  db: Database;
  push: Sdk['push'];
  ref: Sdk['ref'];
  set: Sdk['set'];
}

let writer: Promise<Writer | null> | null = null;
// The SDK refused the configured settings: analytics stays off for this run.
let refused = false;

/** The database for writing, loaded once on first use; null when its settings were refused. */
function loadWriter(): Promise<Writer | null> {
  writer ??= Promise.all([loadRealtimeDb(), import('firebase/database')]).then(
    ([{ realtimeDb }, sdk]) => {
      if (!realtimeDb) {
        refused = true;
        return null;
      }
      return { db: realtimeDb, push: sdk.push, ref: sdk.ref, set: sdk.set };
    },
    (error: unknown) => {
      log.warn('Failed to load the realtime database:', error);
      writer = null; // a later record tries again
      return null;
    },
  );
  return writer;
}

function readConsent(): string | null {
  try {
    return localStorage.getItem(ANALYTICS_CONSENT_KEY);
  } catch {
    return null;
  }
}

export function hasAnalyticsConsent(): boolean {
  return readConsent() === 'true';
}

export function hasBeenAskedConsent(): boolean {
  return readConsent() !== null;
}

/** The flag is on, the user agreed, and the build has a database to report to (not refused by the SDK). */
export function isAnalyticsActive(): boolean {
  return isFeatureEnabled('ANALYTICS') === true && hasAnalyticsConsent() && isRealtimeDbConfigured() && !refused;
}

export function getPlatformLabel(): PlatformLabel {
  return isDesktopApp() ? 'desktop' : 'web';
}

/** Cuts to the first `max` characters without splitting a character in two. */
function firstCharacters(text: string, max: number): string {
  if (text.length <= max) return text;
  return Array.from(text).slice(0, max).join('');
}

/** The error text as it is stored: personal parts replaced first, then cut to 200 characters. */
export function errorReportMessage(message: unknown): string {
  // Only the start of a message can be kept; a bound on what is scanned keeps a huge message
  // (an error page's body, say) from stalling the page.
  const text = String(message ?? '').slice(0, REDACTION_SCAN_LENGTH);
  return firstCharacters(redactMessage(text), MAX_ERROR_MESSAGE_LENGTH);
}

/** REST address of a session's duration list, below the database URL (its query is kept). */
export function sessionDurationUrl(databaseURL: string, sessionKey: string): string | null {
  try {
    const base = new URL(databaseURL);
    const url = new URL(base.href);
    const root = base.pathname.endsWith('/') ? base.pathname : `${base.pathname}/`;
    url.pathname = `${root}${SESSIONS_PATH}/${encodeURIComponent(sessionKey)}/duration.json`;
    url.hash = '';
    return url.href;
  } catch {
    return null;
  }
}

function sendSessionDuration(): void {
  try {
    // Withdrawn consent stops the beacon too.
    if (!isAnalyticsActive()) return;
    const key = session.ref?.key;
    if (!key || session.startTime === null) return;
    const url = sessionDurationUrl(firebaseConfig.databaseURL ?? '', key);
    if (!url || typeof navigator === 'undefined' || typeof navigator.sendBeacon !== 'function') return;
    const elapsed = Date.now() - session.startTime;
    navigator.sendBeacon(url, new Blob([JSON.stringify(elapsed)], { type: 'application/json' }));
  } catch {
    /* analytics never disturbs the user */
  }
}

function onVisibilityChange(): void {
  if (document.visibilityState === 'hidden') sendSessionDuration();
}

function attachBeacon(): void {
  if (session.beaconAttached || typeof window === 'undefined') return;
  window.addEventListener('beforeunload', sendSessionDuration);
  document.addEventListener('visibilitychange', onVisibilityChange);
  session.beaconAttached = true;
}

function detachBeacon(): void {
  if (!session.beaconAttached) return;
  window.removeEventListener('beforeunload', sendSessionDuration);
  document.removeEventListener('visibilitychange', onVisibilityChange);
  session.beaconAttached = false;
}

/** Starts this run's session when analytics is active; at most one per run. */
export async function initAnalytics(): Promise<void> {
  try {
    if (!isAnalyticsActive() || session.started) return;
    session.started = true;
    session.startTime = Date.now();
    const record: SessionRecord = {
      timestamp: session.startTime,
      platform: getPlatformLabel(),
      os: getOSLabel(),
      version: APP_VERSION,
    };
    const db = await loadWriter();
    // Consent withdrawn while the database was loading: no session.
    if (!db || !isAnalyticsActive()) {
      session.started = false;
      session.startTime = null;
      return;
    }
    try {
      session.ref = db.push(db.ref(db.db, SESSIONS_PATH));
      // Listen before the write settles: an unanswered write must not cost the durations.
      attachBeacon();
      await db.set(session.ref, record);
    } catch (error) {
      log.warn('Failed to write session start:', error);
    }
  } catch {
    /* never throws */
  }
}

export function setAnalyticsConsent(consent: boolean): void {
  try {
    localStorage.setItem(ANALYTICS_CONSENT_KEY, consent ? 'true' : 'false');
  } catch (error) {
    log.warn('Failed to store the consent:', error);
  }
  if (!consent) {
    detachBeacon();
  } else if (!session.started) {
    void initAnalytics();
  } else if (session.ref) {
    // Consent given again in the same run: the session's durations resume.
    attachBeacon();
  }
}

function pushRecord(path: string, record: FeatureEvent | ErrorEvent): void {
  // Records queue on the one load, so they keep their order.
  void loadWriter().then((db) => db?.push(db.ref(db.db, path), record).catch(() => {}));
}

export function trackFeature(feature: string, action: string, meta?: Record<string, unknown>): void {
  try {
    if (!isAnalyticsActive()) return;
    const event: FeatureEvent = { timestamp: Date.now(), feature, action };
    if (meta && typeof meta === 'object' && Object.keys(meta).length > 0) event.meta = meta;
    pushRecord(FEATURES_PATH, event);
  } catch {
    /* never throws */
  }
}

export function trackError(category: string, message: string): void {
  try {
    if (!isAnalyticsActive()) return;
    pushRecord(ERRORS_PATH, {
      timestamp: Date.now(),
      category,
      message: errorReportMessage(message),
      platform: getPlatformLabel(),
    });
  } catch {
    /* never throws */
  }
}
