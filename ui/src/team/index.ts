// Public surface of the team feature: the settings of the shared realtime-database connection
// (also used by analytics) and a loader for the connection itself, whose SDK is loaded only on
// first call. Its panel is registered in ./register.ts.
export { firebaseConfig, isRealtimeDbConfigured } from './config';
export { register } from './register';

/** The connection module: `realtimeDb` (null when unconfigured or refused) and `connectRealtimeDb`. */
export const loadRealtimeDb = () => import('./firebase');
