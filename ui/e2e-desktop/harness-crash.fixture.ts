// Run by harness.e2e.ts in a test run of its own (not part of the suite): a test whose checks all
// hold while the program it drives dies of a crash.
import { expect, it } from 'vitest';
import { invokeFromPage, launchDesktop, waitForPage } from './desktop';

it('a test whose program crashes', async () => {
  const app = await launchDesktop({ env: { RIZU_TEST_COMMANDS: '1' } });
  try {
    await waitForPage(app.session);
    await invokeFromPage(app.session, 'test:crash').catch(() => undefined);
    expect(6 * 7).toBe(42);
  } finally {
    await app.stop();
  }
});
