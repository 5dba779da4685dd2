// Tells the notes library whether the machine is online: follows the page's online and offline
// events, probes on a timer, runs an operation with a fallback, and holds operations until the
// machine is online again.
import { ENDPOINTS } from '../config/endpoints';
import { createLogger, isDesktopApp } from '../platform';
import { loadCloudToasts } from './cloudToasts';

export interface OfflineState {
  isOnline: boolean;
  lastOnlineTime?: Date;
  offlineDuration?: number;
}
export type OfflineListener = (state: OfflineState) => void;

export const ONLINE_CHECK_MS = 30_000;
export const OFFLINE_CHECK_MS = 10_000;
const consoleLine = createLogger('', { always: true });

/** An error that speaks of the network (not a permission or a bad answer). */
export function isNetworkError(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  const m = error.message.toLowerCase();
  return ['network', 'fetch', 'connection', 'timeout', 'offline'].some((w) => m.includes(w));
}

/** The probe address: the setting, else the page's own "/favicon.ico". */
export function probeAddress(): string {
  return ENDPOINTS.connectivityProbe || new URL('/favicon.ico', window.location.href).href;
}

export class OfflineManager {
  private static instance: OfflineManager | undefined;
  isOnline: boolean;
  lastOnlineTime?: Date;
  offlineStartTime?: Date;
  listeners: OfflineListener[] = [];
  checkInterval: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;
  private readonly onOnline = () => this.updateOnlineStatus(true);
  private readonly onOffline = () => this.updateOnlineStatus(false);
  private readonly onVisible = () => {
    if (document.visibilityState === 'visible' && navigator.onLine) void this.checkConnectivity();
  };

  static getInstance(): OfflineManager {
    if (!OfflineManager.instance) OfflineManager.instance = new OfflineManager();
    return OfflineManager.instance;
  }

  constructor() {
    this.isOnline = typeof navigator === 'undefined' ? true : navigator.onLine;
    window.addEventListener('online', this.onOnline);
    window.addEventListener('offline', this.onOffline);
    document.addEventListener('visibilitychange', this.onVisible);
    if (this.isOnline) this.lastOnlineTime = new Date();
    else this.offlineStartTime = new Date();
    this.scheduleCheck();
  }

  /** Ends the timer and the listeners (page clean-up and tests). */
  stop(): void {
    this.stopped = true;
    if (this.checkInterval) clearTimeout(this.checkInterval);
    this.checkInterval = null;
    window.removeEventListener('online', this.onOnline);
    window.removeEventListener('offline', this.onOffline);
    document.removeEventListener('visibilitychange', this.onVisible);
  }

  private scheduleCheck(): void {
    if (this.stopped) return;
    this.checkInterval = setTimeout(
      () => {
        void this.checkConnectivity().finally(() => this.scheduleCheck());
      },
      this.isOnline ? ONLINE_CHECK_MS : OFFLINE_CHECK_MS,
    );
  }

  getState(): OfflineState {
    return {
      isOnline: this.isOnline,
      lastOnlineTime: this.lastOnlineTime,
      offlineDuration: this.offlineStartTime ? Date.now() - this.offlineStartTime.getTime() : undefined,
    };
  }

  isCurrentlyOnline(): boolean {
    return this.isOnline;
  }

  addListener(listener: OfflineListener): void {
    this.listeners.push(listener);
  }

  removeListener(listener: OfflineListener): void {
    const i = this.listeners.indexOf(listener);
    if (i >= 0) this.listeners.splice(i, 1);
  }

  async checkConnectivity(): Promise<boolean> {
    let online: boolean;
    try {
      if (isDesktopApp()) online = navigator.onLine;
      else {
        try {
          await fetch(probeAddress(), { method: 'HEAD', mode: 'no-cors', cache: 'no-cache' });
          online = true;
        } catch {
          online = false;
        }
      }
    } catch {
      online = navigator.onLine;
    }
    this.updateOnlineStatus(online);
    return online;
  }

  updateOnlineStatus(online: boolean): void {
    const was = this.isOnline;
    this.isOnline = online;
    if (online && !was) {
      this.lastOnlineTime = new Date();
      this.offlineStartTime = undefined;
      void loadCloudToasts().then((toasts) => toasts.showOnlineMode(), () => {});
    } else if (!online && was) {
      this.offlineStartTime = new Date();
      void loadCloudToasts().then((toasts) => toasts.showOfflineMode(), () => {});
    }
    const state = this.getState();
    for (const listener of [...this.listeners]) {
      try {
        listener(state);
      } catch (error) {
        consoleLine.error('Error in offline state listener:', error);
      }
    }
  }

  async withOfflineFallback<T>(operation: () => Promise<T>, fallback: () => T | Promise<T>, name = 'operation'): Promise<T> {
    if (!this.isOnline) {
      consoleLine.warn(`${name} attempted while offline (isOnline=${this.isOnline}, navigator.onLine=${navigator.onLine}), using fallback`);
      return fallback();
    }
    try {
      return await operation();
    } catch (error) {
      if (!isNetworkError(error)) throw error;
      consoleLine.warn(`${name} failed due to network error, using fallback`);
      this.updateOnlineStatus(false);
      return fallback();
    }
  }

  queueForOnline(operation: () => Promise<unknown>, name: string): void {
    const run = () => {
      void Promise.resolve()
        .then(operation)
        .catch((error) => consoleLine.error(`Queued operation ${name} failed:`, error));
    };
    if (this.isOnline) {
      run();
      return;
    }
    const once: OfflineListener = (state) => {
      if (!state.isOnline) return;
      this.removeListener(once);
      run();
    };
    this.addListener(once);
  }
}
