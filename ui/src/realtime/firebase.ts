// The one realtime-database connection, shared by the team chat and analytics. It is made when
// this module loads (the first use of chat or analytics; see loadRealtimeDb in ./index.ts); the
// SDK opens the network connection on first use. The deployment's settings are build-time values
// (ui/.env); without them, or with values the SDK refuses, `realtimeDb` is null and everything
// that needs it stays inactive.
import { getApp, getApps, initializeApp, type FirebaseOptions } from 'firebase/app';
import { getDatabase, type Database } from 'firebase/database';
import { createLogger } from '../platform';
import { firebaseConfig } from './config';

const log = createLogger('KevoTeam', { always: true });

export { firebaseConfig };

/** Opens the database handle for the given options, or answers null when it cannot. */
export function connectRealtimeDb(config: FirebaseOptions): Database | null {
  if (!config.databaseURL) {
    log.info('No realtime database is configured; team chat and analytics are off.');
    return null;
  }
  try {
    const app = getApps().length === 0 ? initializeApp(config) : getApp();
    return getDatabase(app, config.databaseURL);
  } catch (error) {
    // The message names the fault (a malformed address, say); the settings are not logged.
    log.warn('The realtime database settings were refused:', (error as Error)?.message ?? error);
    return null;
  }
}

export const realtimeDb: Database | null = connectRealtimeDb(firebaseConfig);
