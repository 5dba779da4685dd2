import { afterEach, describe, expect, it } from 'vitest';
import { OAuthConfigManager } from './config';
import { pageGlobals } from '../../platform';

describe('OAuth configuration manager', () => {
  afterEach(() => delete pageGlobals()!.__OAUTH_CONFIG__);

  it('defaults to no providers, the default sections and one warning', () => {
    const m = new OAuthConfigManager();
    expect(m.getConfig().providers).toEqual({});
    expect(m.getCallbackServerConfig()).toEqual({ host: '127.0.0.1', portRange: [8080, 8082], timeout: 300000, maxRetries: 3, useHttps: false });
    expect(m.validateConfig()).toEqual({ isValid: true, errors: [], warnings: ['No OAuth providers are enabled'] });
  });

  it('reads the window settings and deep-merges a given configuration', () => {
    pageGlobals()!.__OAUTH_CONFIG__ = { GOOGLE_OAUTH_CLIENT_ID: 'gid', OAUTH_TIMEOUT: '600', NODE_ENV: 'development' };
    const m = new OAuthConfigManager({ callbackServer: { port: 80, portRange: [8082, 8082] } });
    expect(m.getEnabledProviders()).toEqual(['google']);
    expect(m.getProviderConfig('google')).not.toHaveProperty('clientSecret', expect.anything());
    expect(m.getCallbackServerConfig()).toMatchObject({ host: '127.0.0.1', port: 80, portRange: [8082, 8082], timeout: 180000 });
    expect(m.getSecurityConfig().stateExpiration).toBe(300000);
    const v = m.validateConfig();
    expect(v.errors).toEqual(['Callback server portRange start must be less than end']);
    expect(v.warnings).toEqual(['Callback server port should be between 1024 and 65535']);

    pageGlobals()!.__OAUTH_CONFIG__ = { OAUTH_TIMEOUT: 'soon' };
    expect(new OAuthConfigManager().getCallbackServerConfig().timeout).toBe(300000);
  });

  it('checks provider entries and refuses duplicate or missing names', () => {
    const m = new OAuthConfigManager({
      providers: { box: { clientId: 'c', scope: [], authorizationUrl: 'ftp://x', tokenUrl: 'nope', enabled: true } },
    });
    expect(m.validateConfig().errors).toEqual([
      "Provider 'box' missing required scope",
      "Provider 'box' has invalid authorizationUrl",
      "Provider 'box' has invalid tokenUrl",
    ]);
    expect(() => m.addProviderConfig('box', m.getProviderConfig('box')!)).toThrow("Provider 'box' already exists in configuration");
    expect(() => m.removeProviderConfig('none')).toThrow("Provider 'none' not found in configuration");
  });
});
