// Analytics against the realtime-database stand-in on 127.0.0.1.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startRealtimeDb, type RealtimeDbStandIn } from '../../../tests/standins/realtime-db.mjs';

type Analytics = typeof import('./analytics');
type Stored = Record<string, Record<string, Record<string, unknown>>> | null;

let db: RealtimeDbStandIn;

beforeAll(async () => {
  db = await startRealtimeDb();
});

afterAll(async () => {
  await db?.stop();
});

// A fresh analytics module (a new run) over the one database connection of this test file.
async function freshRun(): Promise<Analytics> {
  vi.resetModules();
  vi.stubEnv('VITE_FIREBASE_DATABASE_URL', db.url);
  return import('./analytics');
}

const records = (v: unknown) => Object.values((v ?? {}) as Record<string, Record<string, unknown>>);

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('analytics with the database', () => {
  const beacons: { url: string; type: string }[] = [];

  beforeEach(async () => {
    localStorage.clear();
    beacons.length = 0;
    await db.setValue('', null);
    // jsdom has no beacon: post the same request with fetch.
    Object.defineProperty(navigator, 'sendBeacon', {
      configurable: true,
      value: (url: string, body: Blob) => {
        beacons.push({ url, type: body.type });
        const reader = new FileReader();
        reader.onload = () => void fetch(url, { method: 'POST', body: String(reader.result) });
        reader.readAsText(body);
        return true;
      },
    });
  });

  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it('after consent: one session, feature records with and without meta, redacted errors, durations until withdrawn', async () => {
    const a = await freshRun();
    expect(a.hasBeenAskedConsent()).toBe(false);
    a.setAnalyticsConsent(true);
    await a.initAnalytics(); // a second start in the same run adds nothing
    a.trackFeature('file', 'open');
    a.trackFeature('diagram', 'open', { type: 'mermaid' });
    a.trackFeature('kevoai', 'open', {});
    a.trackError('cloud', `Connect dropbox: alice@example.com at /home/alice/notes ${'x'.repeat(400)}`);

    const stored: Stored = await db.waitForValue(
      'analytics',
      (v: Stored) =>
        records(v?.features).length === 3 && records(v?.errors).length === 1 && records(v?.sessions).length === 1,
    );
    const [session] = records(stored?.sessions);
    expect(session).toEqual({
      timestamp: expect.any(Number),
      platform: 'web',
      os: expect.any(String),
      version: '2.1.1',
    });
    const features = records(stored?.features).sort((x, y) => String(x.feature).localeCompare(String(y.feature)));
    expect(features).toEqual([
      { timestamp: expect.any(Number), feature: 'diagram', action: 'open', meta: { type: 'mermaid' } },
      { timestamp: expect.any(Number), feature: 'file', action: 'open' },
      { timestamp: expect.any(Number), feature: 'kevoai', action: 'open' },
    ]);
    const [error] = records(stored?.errors);
    expect(error).toMatchObject({ category: 'cloud', platform: 'web' });
    expect(error.message).toMatch(/^Connect dropbox: \[email\] at \[path\] x+$/);
    expect((error.message as string).length).toBe(200);

    // Hiding the window posts the session's length under its record.
    const sessionKey = Object.keys(stored!.sessions)[0];
    setHidden(true);
    setHidden(false);
    const durations = await db.waitForValue(
      `analytics/sessions/${sessionKey}/duration`,
      (v) => records(v).length === 1,
    );
    expect(Object.values(durations as object)[0]).toEqual(expect.any(Number));
    expect(beacons[0]).toEqual({
      url: `${db.url.replace('?', `/analytics/sessions/${sessionKey}/duration.json?`)}`,
      type: 'application/json',
    });

    // Withdrawn: nothing more is sent, the beacon included.
    a.setAnalyticsConsent(false);
    a.trackFeature('undo', 'use');
    a.trackError('git', 'Push failed: x');
    setHidden(true);
    window.dispatchEvent(new Event('beforeunload'));
    await new Promise((r) => setTimeout(r, 300));
    expect(beacons).toHaveLength(1);
    const after = (await db.getValue('analytics')) as Stored;
    expect(records(after?.features)).toHaveLength(3);
    expect(records(after?.errors)).toHaveLength(1);
  });

  it('declined: nothing is ever written', async () => {
    const a = await freshRun();
    a.setAnalyticsConsent(false);
    expect(localStorage.getItem('rizurazede-analytics-consent')).toBe('false');
    await a.initAnalytics();
    a.trackFeature('file', 'open');
    a.trackError('import', 'PDF: broken');
    setHidden(true);
    await new Promise((r) => setTimeout(r, 500));
    expect(await db.getValue('analytics')).toBeNull();
    expect(beacons).toEqual([]);
  });

  it('consent stored from an earlier run starts the session at mount', async () => {
    localStorage.setItem('rizurazede-analytics-consent', 'true');
    const a = await freshRun();
    await a.initAnalytics();
    const sessions = await db.waitForValue('analytics/sessions', (v) => records(v).length === 1);
    expect(records(sessions)).toHaveLength(1);
  });
});
