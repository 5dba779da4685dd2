// Public surface of the team feature: the shared realtime-database connection (also used by
// analytics). Its dialogs and panel are registered in ./register.ts.
export { connectRealtimeDb, firebaseConfig, realtimeDb } from './firebase';
export { register } from './register';
