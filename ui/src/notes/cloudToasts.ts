// The cloud notices of the notes library reach the user through the application's notices: the
// notes mount hands the toast service the state's `notify`. The cloud feature's toast service comes with the cloud module, which
// loads with the notes manager or with the first connectivity notice, not at start-up.
import type { CloudToastCallback, CloudToastService } from '../cloud';
import type { TextOf } from '../i18n/textError';

let sink: CloudToastCallback | null = null;
let text: TextOf | undefined;
let service: CloudToastService | null = null;
let loading: Promise<CloudToastService> | null = null;

/** Where cloud notices go from now on (the notes mount calls it). */
export function setCloudToastSink(callback: CloudToastCallback, lookup?: TextOf): void {
  sink = callback;
  text = lookup;
  service?.initialize(callback, lookup);
}

/** Hands the loaded toast service the sink (the manager's module calls it when it loads). */
export function attachCloudToasts(loaded: CloudToastService): CloudToastService {
  if (service !== loaded) {
    service = loaded;
    if (sink) loaded.initialize(sink, text);
  }
  return loaded;
}

/** The toast service, loading the cloud module on first use. */
export function loadCloudToasts(): Promise<CloudToastService> {
  if (service) return Promise.resolve(service);
  loading ??= import('../cloud').then((m) => attachCloudToasts(m.cloudToastService));
  return loading;
}
