// The consent bar in Chromium, reporting to the realtime-database stand-in on 127.0.0.1:
// declining sends nothing; accepting starts a session at once, reports features, and the
// beacon posts the session's length when the page goes away.
import { expect, it } from 'vitest';
import { realtimeHarness } from './realtime-harness';

// Vite itself bundles the harness: the translation tables load through its glob imports.
const setup = realtimeHarness('analytics-harness.tsx');
const openHarness = () => setup.open();

const records = (v: unknown) => Object.values((v ?? {}) as Record<string, Record<string, unknown>>);

it('the consent bar: "No thanks" sends nothing, "Accept" starts reporting at once', async () => {
  const declined = await openHarness();
  const bar = declined.getByRole('banner', { name: 'Analytics consent' });
  await expect(bar.textContent()).resolves.toContain('Help improve RizuRazede');
  await declined.getByRole('button', { name: 'No thanks' }).click();
  await bar.waitFor({ state: 'detached' });
  expect(await declined.evaluate(() => localStorage.getItem('rizurazede-analytics-consent'))).toBe('false');
  await declined.getByRole('button', { name: 'File' }).click();
  await declined.goto('about:blank');
  await new Promise((r) => setTimeout(r, 1000));
  expect(await setup.db().getValue('analytics')).toBeNull();
  await declined.context().close();

  const accepted = await openHarness();
  await accepted.getByRole('button', { name: 'Accept' }).click();
  await accepted.getByRole('banner', { name: 'Analytics consent' }).waitFor({ state: 'detached' });
  const sessions = await setup.db().waitForValue('analytics/sessions', (v) => records(v).length === 1);
  expect(records(sessions)[0]).toMatchObject({ platform: 'web', os: expect.stringMatching(/^Linux/), version: '2.1.1' });

  await accepted.getByRole('button', { name: 'File' }).click();
  const features = await setup.db().waitForValue('analytics/features', (v) => records(v).length === 1);
  expect(records(features)[0]).toEqual({ timestamp: expect.any(Number), feature: 'file', action: 'open' });

  // Leaving the page sends the session's length by beacon (a cross-origin POST with preflight).
  await accepted.goto('about:blank');
  const key = Object.keys(sessions as object)[0];
  const durations = await setup.db().waitForValue(`analytics/sessions/${key}/duration`, (v) => records(v).length > 0);
  expect(Object.values(durations as object)[0]).toEqual(expect.any(Number));

  // The bar is not shown again once answered.
  await accepted.goto(setup.url());
  await accepted.getByRole('button', { name: 'File' }).waitFor();
  expect(await accepted.getByRole('banner', { name: 'Analytics consent' }).count()).toBe(0);
  await accepted.context().close();
});
