// Registers this feature's dialogs and services with the root; the root calls it once at start.
// Example: registerDialogs({ 'my-dialog': () => import('./MyDialog') }) from '../app'.
export function register(): void {}
