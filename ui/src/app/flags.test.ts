import { afterEach, describe, expect, it, vi } from 'vitest';
import { FEATURE_FLAGS, isFeatureEnabled } from './flags';
import { createLogger } from '../platform';

describe('feature flags', () => {
  it('reads the three flags and treats any other name as off', () => {
    expect(FEATURE_FLAGS).toEqual({ KEVO_NOTES: true, KEVO_TEAM: true, ANALYTICS: true });
    expect(isFeatureEnabled('ANALYTICS')).toBe(true);
    for (const name of ['NOPE', 'toString', 'constructor', '__proto__', '']) {
      expect(isFeatureEnabled(name)).toBeUndefined();
    }
  });
});

describe('createLogger', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
  });

  const spies = () => ({
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
  });

  it('writes nothing while logging is off', () => {
    const s = spies();
    const logger = createLogger('CloudManager');
    logger.log('a');
    logger.warn('b', 1);
    logger.error(new Error('c'));
    expect(s.log).not.toHaveBeenCalled();
    expect(s.warn).not.toHaveBeenCalled();
    expect(s.error).not.toHaveBeenCalled();
  });

  it('with logging on, writes the bracketed tag then the values to the same channel', () => {
    vi.stubEnv('VITE_RIZU_LOGGING', 'true');
    const s = spies();
    const logger = createLogger('CloudManager');
    const obj = { a: 1 };
    logger.log();
    logger.warn('x', obj);
    logger.error(2);
    expect(s.log).toHaveBeenCalledWith('[CloudManager]');
    expect(s.warn).toHaveBeenCalledWith('[CloudManager]', 'x', obj);
    expect(s.error).toHaveBeenCalledWith('[CloudManager]', 2);
  });

  it('an always logger writes while the switch is off; an empty tag writes the values alone', () => {
    const s = spies();
    createLogger('App', { always: true }).error('Failed', 1);
    createLogger('', { always: true }).log('Running in web mode');
    expect(s.error).toHaveBeenCalledWith('[App]', 'Failed', 1);
    expect(s.log).toHaveBeenCalledWith('Running in web mode');
  });
});
