// The identity-services client script of the browser Google Drive sign-in is the one script the
// page loads from outside its own origin. Its host is a setting like every other service address;
// the page's security policy allows exactly that host's origin for scripts (see vite.config.ts).
export const GOOGLE_ACCOUNTS_DEFAULT = 'https://accounts.google.com';

/** The origin the identity-services script is loaded from, for the given accounts address. */
export function identityScriptOrigin(accountsUrl: string | undefined): string {
  return new URL(accountsUrl && accountsUrl.length > 0 ? accountsUrl : GOOGLE_ACCOUNTS_DEFAULT).origin;
}

/** The index page's policy placeholder, replaced with that origin when the page is built. */
export const IDENTITY_SCRIPT_PLACEHOLDER = '__IDENTITY_SCRIPT_ORIGIN__';
