// Every base address of a hosted service comes from here. Test builds override them with
// VITE_* variables; a release build (no override set) uses the defaults.
function pick(override: string | undefined, fallback: string): string {
  return override && override.length > 0 ? override : fallback;
}

const env = import.meta.env;

export const ENDPOINTS = {
  releaseRecord: pick(env.VITE_RELEASE_URL, './release/latest.json'),
  // The deployment's realtime database (build-time setting APP_FIREBASE_DATABASE_URL); empty when
  // the build carries none, which leaves the chat and analytics unconfigured.
  firebaseDatabase: pick(env.VITE_FIREBASE_DATABASE_URL, env.APP_FIREBASE_DATABASE_URL ?? ''),
} as const;
