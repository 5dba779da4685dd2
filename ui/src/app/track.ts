// Usage reporting for every button. Analytics installs the tracker when it registers (it loads
// its chunk, with the database connection, on the first report); until then, and in tests that
// register nothing, a report goes nowhere. Nothing throws.
export type TrackFn = (feature: string, action: string, meta?: Record<string, unknown>) => void;

let tracker: TrackFn = () => {};

/** Installs the function that receives every report. */
export function setTracker(next: TrackFn): void {
  tracker = next;
}

/** Reports the use of a feature; what happens to the report is the tracker's business. */
export const track: TrackFn = (feature, action, meta) => tracker(feature, action, meta);
