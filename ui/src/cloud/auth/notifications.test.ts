import { describe, expect, it, vi } from 'vitest';
import { OAuthNotificationService } from './desktop';

describe('provider display names', () => {
  it.each([
    ['google', 'Google Drive'],
    ['GOOGLE', 'Google Drive'],
    ['onedrive', 'OneDrive'],
    ['github', 'GitHub'],
    ['box', 'Box'],
    ['BOX', 'BOX'],
    ['myCloud', 'MyCloud'],
  ])('%s is shown as %s', (provider, shown) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(new OAuthNotificationService().getProviderDisplayName(provider)).toBe(shown);
  });
});
