export { invoke, listen, isDesktopApp, invokePlugin, SHELL_SCHEME, SHELL_HOST } from './bridge';
export type { EventHandler, UnlistenFn, RizuInternals } from './bridge';
export * as fs from './fs';
export * as dialog from './dialog';
export * as shell from './shell';
export * as path from './path';
export * as appWindow from './window';
export * as app from './app';
export { bytesToBase64, base64ToBytes } from './base64';
