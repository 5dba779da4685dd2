// The password-encrypted document format, shared by every feature that keeps text under a
// password. The synchronous codec loads on demand, with its cipher library:
// `const q = await loadQvlt()`.
export const loadQvlt = () => import('./qvlt');
export type * from './qvlt';
export { decryptTextAsync, encryptTextAsync } from './qvltAsync';
export { ENCRYPTED_FILTER, QVLT_EXTENSION } from './qvltName';
