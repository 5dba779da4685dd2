// Analytics and its database connection load after the window is up, in their own chunk: the
// mount starts the session, and the tracker loads the chunk on the first report. Reports keep
// their order; nothing throws.
import { registerMounts, setTracker } from '../app';

let analytics: Promise<typeof import('./analytics')> | null = null;

export function register(): void {
  registerMounts({ analytics: () => import('./AnalyticsMount') });
  setTracker((feature, action, meta) => {
    analytics ??= import('./analytics');
    analytics.then((m) => m.trackFeature(feature, action, meta), () => {});
  });
}
