// The deployment's realtime-database settings (build-time values, ui/.env). Reading them loads
// nothing: the database SDK comes with ./firebase, which is loaded only when something needs it.
import type { FirebaseOptions } from 'firebase/app';
import { ENDPOINTS } from '../config/endpoints';

const env = import.meta.env;

export const firebaseConfig: FirebaseOptions = {
  projectId: env.APP_FIREBASE_PROJECT_ID ?? '',
  databaseURL: ENDPOINTS.firebaseDatabase,
  apiKey: env.APP_FIREBASE_API_KEY ?? '',
  appId: '',
};

/** The build names a database; without one, chat and analytics stay off and the SDK never loads. */
export const isRealtimeDbConfigured = (): boolean => Boolean(firebaseConfig.databaseURL);
