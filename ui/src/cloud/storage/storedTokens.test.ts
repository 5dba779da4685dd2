import { describe, expect, it } from 'vitest';
import { cloudCredentialManager } from '../auth/credentials';
import { storedAccessToken, storedSignInUsable } from './storedTokens';

describe('stored token upkeep', () => {
  it('callers that find the token near its end at once share one refresh of the single-use token', async () => {
    await cloudCredentialManager.saveCredentials({
      provider: 'box',
      accessToken: 'old-access',
      refreshToken: 'single-use',
      expiresAt: new Date(Date.now() + 60_000),
      scope: 'root_readwrite',
      userId: '',
    });
    const spent: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const refresh = async (rt: string) => {
      if (spent.includes(rt)) throw new Error('invalid_grant');
      spent.push(rt);
      await gate;
      await cloudCredentialManager.updateCredentials('box', { accessToken: 'new-access', refreshToken: 'next', expiresAt: new Date(Date.now() + 3_600_000) }, '');
      return 'new-access';
    };
    const callers = [
      storedAccessToken('box', 'Not authenticated with Box', refresh),
      storedAccessToken('box', 'Not authenticated with Box', refresh),
      storedSignInUsable('box', refresh),
    ];
    // Let the callers reach the refresh before it ends; one that comes later finds the new token.
    await new Promise((r) => setTimeout(r, 0));
    release();
    expect(await Promise.all(callers)).toEqual(['new-access', 'new-access', true]);
    expect(spent).toEqual(['single-use']);
  });
});
