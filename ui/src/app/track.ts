// Usage reporting for every button: the analytics chunk (with its database connection) is loaded
// on the first report instead of with the window. Reports keep their order; nothing throws.
type Analytics = typeof import('../analytics');

let analytics: Promise<Analytics> | null = null;

export type TrackFn = (feature: string, action: string, meta?: Record<string, unknown>) => void;

/** Reports the use of a feature (`trackFeature`); sends nothing without the user's consent. */
export const track: TrackFn = (feature, action, meta) => {
  analytics ??= import('../analytics');
  analytics.then((m) => m.trackFeature(feature, action, meta), () => {});
};
