// The one place that talks to the native shell. Everything else imports from here.
import { pageGlobals, type RizuInternals } from './globals';

export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void;
export type UnlistenFn = () => void;

export const SHELL_SCHEME = 'rizu';
export const SHELL_HOST = 'localhost';

/** True inside the desktop shell, false in an ordinary browser. */
export function isDesktopApp(): boolean {
  const w = pageGlobals();
  if (!w) return false;
  if (w.__RIZU__ !== undefined || w.__RIZU_INTERNALS__ !== undefined || w.__RIZU_IPC__ !== undefined) {
    return true;
  }
  const loc = window.location;
  return (
    loc.protocol === `${SHELL_SCHEME}:` ||
    loc.hostname === SHELL_SCHEME ||
    loc.hostname === `${SHELL_SCHEME}.localhost` ||
    loc.origin === `${SHELL_SCHEME}://${SHELL_HOST}`
  );
}

/**
 * Once a one-time peak is over (an image export), lets the page's process give back what it held
 * for it: compiled code, caches and freed memory it would otherwise keep for the session. The
 * desktop shell does it once the page's script has returned; elsewhere nothing happens.
 */
export function releaseMemory(): void {
  pageGlobals()?.rizuReleaseMemory?.();
}

/** True once the shell's bridge object is in the page (the shell injects it before any script runs). */
export function hasDesktopBridge(): boolean {
  return pageGlobals()?.__RIZU_INTERNALS__ !== undefined;
}

function internals(): RizuInternals {
  const bridge = pageGlobals()?.__RIZU_INTERNALS__;
  if (!bridge) throw new Error('The desktop bridge is not available');
  return bridge;
}

/** Calls a native command; resolves with its JSON answer or rejects with its error text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await internals().invoke(cmd, args)) as T;
}

/**
 * Calls a native command on the binary road when the shell offers it: `data` goes as raw bytes.
 * Resolves with the answer (a Uint8Array for bytes); undefined when there is no such road.
 */
export function invokeBinary(
  cmd: string,
  args: Record<string, unknown>,
  data?: Uint8Array,
): Promise<unknown> | undefined {
  const bridge = internals();
  return bridge.invokeBinary ? bridge.invokeBinary(cmd, args, data) : undefined;
}

/** Subscribes to a native event; resolves with the function that unsubscribes. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const bridge = internals();
  const id = bridge.listen(event, (payload) => handler({ event, payload: payload as T }));
  return () => bridge.unlisten(id);
}

/** Name of a service command as the shell's permission table knows it. */
export function pluginCommand(service: string, command: string): string {
  return `plugin:${service}|${command}`;
}

export function invokePlugin<T = unknown>(
  service: string,
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return invoke<T>(pluginCommand(service, command), args);
}
