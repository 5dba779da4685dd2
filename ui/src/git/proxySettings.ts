// The CORS proxy that browser-mode git sends its requests through. It is a setting: the build's
// default (ENDPOINTS.gitCorsProxy), replaced by the user's choice, where "" means no proxy (the git
// server must then answer cross-origin requests itself). Credentials go through a proxy only
// after the user agreed to that proxy.
import { TextError } from '../i18n/textError';
import { ENDPOINTS } from '../config/endpoints';
import { urlOrigin } from './urls';

export const CORS_PROXY_STORAGE = 'rizurazede_git_cors_proxy';
export const PROXY_CONSENT_STORAGE = 'rizurazede_git_proxy_consent';

/** The proxy address, or "" for none. */
export function getCorsProxy(): string {
  const chosen = localStorage.getItem(CORS_PROXY_STORAGE);
  return (chosen ?? ENDPOINTS.gitCorsProxy).trim();
}

export function setCorsProxy(address: string): void {
  const value = address.trim();
  if (value && !/^https?:\/\//i.test(value)) throw new TextError('safeguards.cors_proxy_invalid');
  localStorage.setItem(CORS_PROXY_STORAGE, value);
}

function consents(): string[] {
  try {
    const list = JSON.parse(localStorage.getItem(PROXY_CONSENT_STORAGE) ?? '[]');
    return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/** Whether the user agreed to send credentials through this proxy. */
export function hasProxyConsent(proxy: string): boolean {
  return consents().includes(proxy);
}

export function grantProxyConsent(proxy: string): void {
  if (!hasProxyConsent(proxy)) localStorage.setItem(PROXY_CONSENT_STORAGE, JSON.stringify([...consents(), proxy]));
}

/** A request to a remote would carry credentials through a proxy the user has not agreed to. */
export class ProxyConsentError extends Error {
  constructor(readonly proxy: string) {
    super(
      `Your Git credentials would pass through the CORS proxy ${urlOrigin(proxy) ?? proxy}. ` +
        'Allow this proxy, or set the CORS proxy to none for servers that allow cross-origin requests.',
    );
    this.name = 'ProxyConsentError';
  }
}
