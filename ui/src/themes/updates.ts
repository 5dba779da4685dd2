// The running version and the once-per-start look at the project's release record.
import { ENDPOINTS } from '../config/endpoints';

export const APP_VERSION = '2.1.1';
/** The project's page of its newest release. */
export const RELEASE_PAGE_URL = 'https://rizurazede.example/releases/latest';

export interface LatestRelease {
  version: string;
  date: string;
}

export async function getCurrentVersion(): Promise<string> {
  return APP_VERSION;
}

/** One GET of the release record; never fails: any failure gives version "unknown". */
export async function fetchLatestRelease(): Promise<LatestRelease> {
  try {
    const answer = await fetch(ENDPOINTS.releaseRecord, { cache: 'no-store', credentials: 'omit', referrerPolicy: 'no-referrer' });
    if (!answer.ok) return { version: 'unknown', date: '' };
    const record: unknown = await answer.json();
    const r = (record && typeof record === 'object' ? record : {}) as { version?: unknown; date?: unknown };
    const version = typeof r.version === 'string' && r.version ? r.version : 'unknown';
    const date = typeof r.date === 'string' ? r.date : '';
    return { version, date };
  } catch {
    return { version: 'unknown', date: '' };
  }
}

/** 1 when a is newer, -1 when b is newer, 0 when equal; non-numeric and missing parts count as 0. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) =>
    v
      .replace(/^v/, '')
      .split('.')
      .map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

export interface UpdateCheck {
  running: string;
  available: string;
  releaseDate: string;
  /** A newer release exists: the Update dialog opens. */
  newer: boolean;
}

let startupCheck: Promise<UpdateCheck> | null = null;

/** The start-up check, run once per start; the About dialog shows the same versions. */
export function checkForUpdate(): Promise<UpdateCheck> {
  startupCheck ??= (async () => {
    const running = await getCurrentVersion();
    const latest = await fetchLatestRelease();
    const newer =
      !!running && !!latest.version && running !== 'unknown' && latest.version !== 'unknown' && compareVersions(running, latest.version) === -1;
    return { running, available: latest.version, releaseDate: latest.date, newer };
  })();
  return startupCheck;
}

/** Tests start each case afresh. */
export function resetUpdateCheckForTests(): void {
  startupCheck = null;
}
