// Analytics and its database connection load after the window is up, in their own chunk.
import { registerMounts } from '../app';

export function register(): void {
  registerMounts({ analytics: () => import('./AnalyticsMount') });
}
