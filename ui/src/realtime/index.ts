// The shared realtime-database connection (team chat and analytics use it): its settings, and a
// loader for the connection itself, whose SDK is loaded only on first call.
export { firebaseConfig, isRealtimeDbConfigured } from './config';

/** The connection module: `realtimeDb` (null when unconfigured or refused) and `connectRealtimeDb`. */
export const loadRealtimeDb = () => import('./firebase');
