// A build without database settings: the program starts, the banner works, analytics stays off.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../i18n';
import { isRealtimeDbConfigured, loadRealtimeDb } from '../realtime';
import { AnalyticsConsentBanner } from './AnalyticsConsentBanner';
import {
  hasAnalyticsConsent,
  initAnalytics,
  isAnalyticsActive,
  setAnalyticsConsent,
  trackError,
  trackFeature,
} from './analytics';

vi.spyOn(console, 'info').mockImplementation(() => {});
vi.spyOn(console, 'warn').mockImplementation(() => {});

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('without database settings', () => {
  it('has no database handle; settings the SDK refuses give none either', async () => {
    expect(isRealtimeDbConfigured()).toBe(false);
    const { connectRealtimeDb, realtimeDb } = await loadRealtimeDb();
    expect(realtimeDb).toBeNull();
    for (const databaseURL of ['', 'not a database', 'https://example.com/some/child/path']) {
      expect(connectRealtimeDb({ databaseURL, projectId: '', apiKey: '', appId: '' })).toBeNull();
    }
  });

  it('keeps analytics inactive even with consent, and every call returns quietly', async () => {
    setAnalyticsConsent(true);
    expect(hasAnalyticsConsent()).toBe(true);
    expect(isAnalyticsActive()).toBe(false);
    await expect(initAnalytics()).resolves.toBeUndefined();
    expect(() => trackFeature('file', 'open', { a: undefined })).not.toThrow();
    expect(() => trackError('cloud', null as unknown as string)).not.toThrow();
  });
});

describe('with a database address the SDK refuses', () => {
  it('counts as active until the first use loads the database, then stays off', async () => {
    vi.resetModules();
    vi.stubEnv('VITE_FIREBASE_DATABASE_URL', 'not a database');
    try {
      localStorage.setItem('rizurazede-analytics-consent', 'true');
      const a = await import('./analytics');
      expect(a.isAnalyticsActive()).toBe(true);
      await a.initAnalytics();
      expect(a.isAnalyticsActive()).toBe(false);
      expect(() => a.trackFeature('file', 'open')).not.toThrow();
    } finally {
      vi.unstubAllEnvs();
    }
  });
});

describe('AnalyticsConsentBanner', () => {
  const banner = () => screen.queryByRole('banner', { name: 'Analytics consent' });
  const mount = () =>
    render(
      <LanguageProvider>
        <AnalyticsConsentBanner />
      </LanguageProvider>,
    );

  it.each([
    ['No thanks', 'false'],
    ['Accept', 'true'],
  ])('asks once; "%s" stores "%s" and hides the bar', async (button, stored) => {
    mount();
    expect(banner()).toHaveTextContent(/Help improve RizuRazede by sharing anonymous usage data/);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: button })));
    expect(banner()).toBeNull();
    expect(localStorage.getItem('rizurazede-analytics-consent')).toBe(stored);
    cleanup();
    mount();
    expect(banner()).toBeNull();
  });
});
