// The two-person chat over the realtime database: one room at a time per page. Every message is
// encrypted with the chat key (the "QVLT02" form) before it leaves the page; the database holds
// only ciphertext, the sender's role and a time.
import {
  get,
  onChildAdded,
  onDisconnect,
  onValue,
  orderByChild,
  push,
  query,
  ref,
  remove,
  runTransaction,
  serverTimestamp,
  set,
  update,
  type Database,
} from 'firebase/database';
import { decryptTextAsync, encryptTextAsync } from '../vault';
import { base64ToBytes, bytesToBase64, createLogger, messageOf } from '../platform';
import { deriveRoomId, generateChatKey } from './chatKey';

const log = createLogger('KevoTeam', { always: true });

export type Role = 'creator' | 'joiner';
export type RoomStatus = 'waiting' | 'active' | 'ended';

export interface RoomMeta {
  status: RoomStatus;
  createdAt: number;
  participantCount: number;
}

export interface ChatMessage {
  id: string;
  text: string;
  sender: Role;
  timestamp: number;
  isMine: boolean;
}

export const DECRYPTION_ERROR_TEXT = '[decryption error]';
export const ROOMS_PATH = 'kevoteam/rooms';

interface Room {
  db: Database;
  roomId: string;
  key: string;
  role: Role;
}

let room: Room | null = null;
let unsubscribers: Array<() => void> = [];
let database: () => Database | null = () => null;

/** Where the chat finds its database; set once by the panel (tests give their own). */
export function setChatDatabase(source: () => Database | null): void {
  database = source;
}

const partnerOf = (role: Role): Role => (role === 'creator' ? 'joiner' : 'creator');
const roomPath = (roomId: string, below = '') => `${ROOMS_PATH}/${roomId}${below ? `/${below}` : ''}`;
const messageOrNull = (error: unknown) => messageOf(error, '') || null;

function requireDb(): Database {
  const db = database();
  if (!db) throw new Error('No realtime database is configured for this build');
  return db;
}

async function enterPresence(db: Database, roomId: string, role: Role): Promise<void> {
  const presence = ref(db, roomPath(roomId, `presence/${role}`));
  await set(presence, true);
  await onDisconnect(presence).remove();
}

export async function createRoom(): Promise<{ roomId: string; chatKey: string }> {
  try {
    const db = requireDb();
    const chatKey = generateChatKey();
    const roomId = deriveRoomId(chatKey);
    await set(ref(db, roomPath(roomId, 'meta')), { status: 'waiting', createdAt: serverTimestamp(), participantCount: 1 });
    await enterPresence(db, roomId, 'creator');
    room = { db, roomId, key: chatKey, role: 'creator' };
    return { roomId, chatKey };
  } catch (error) {
    room = null;
    throw new Error(`Failed to create room: ${messageOrNull(error) ?? 'An unexpected error occurred'}`);
  }
}

/**
 * Takes the second seat of the room the key names. The capacity check and the seat are one
 * transaction, so two people joining at once cannot both get in.
 */
export async function joinRoom(key: string): Promise<RoomMeta> {
  const roomId = deriveRoomId(key);
  let full = false;
  try {
    const db = requireDb();
    let ended = false;
    const result = await runTransaction(
      ref(db, roomPath(roomId, 'meta')),
      (meta: RoomMeta | null) => {
        full = false;
        ended = false;
        // Not known yet (or not there): leave it as it is and let the server's answer decide.
        if (meta === null) return null;
        if (meta.status === 'ended') {
          ended = true;
          return undefined;
        }
        if ((meta.participantCount ?? 0) >= 2) {
          full = true;
          return undefined;
        }
        return { ...meta, status: 'active', participantCount: 2 };
      },
      { applyLocally: false },
    );
    const meta = result.snapshot.val() as RoomMeta | null;
    // An ended room is gone once nobody is left in it: only its meta stays, as a marker.
    if (ended) {
      const present = await get(ref(db, roomPath(roomId, 'presence')));
      throw new Error(present.exists() ? 'Room full' : 'Room not found');
    }
    if (full || (!result.committed && meta)) throw new Error('Room full');
    if (!meta) throw new Error('Room not found');
    await enterPresence(db, roomId, 'joiner');
    room = { db, roomId, key, role: 'joiner' };
    return { status: 'active', createdAt: meta.createdAt, participantCount: 2 };
  } catch (error) {
    const message = messageOrNull(error);
    if (message === 'Room not found' || message === 'Room full') throw error;
    throw new Error(`Failed to join room: ${message ?? 'An unexpected error occurred'}`);
  }
}

export async function sendMessage(text: string): Promise<void> {
  const r = room;
  if (!r) return;
  try {
    const data = bytesToBase64(await encryptTextAsync(text, r.key));
    await push(ref(r.db, roomPath(r.roomId, 'messages')), { data, sender: r.role, ts: serverTimestamp() });
  } catch (error) {
    log.error('Failed to send message:', messageOrNull(error) ?? error);
  }
}

function remember(unsubscribe: () => void): () => void {
  unsubscribers.push(unsubscribe);
  return unsubscribe;
}

/**
 * Each message of the room, oldest first, then each new one (own ones included), decrypted.
 * Decryption runs off the script thread; callbacks keep the arrival order.
 */
export function subscribeToMessages(callback: (message: ChatMessage) => void): () => void {
  const r = room;
  if (!r) return () => {};
  let queue = Promise.resolve();
  let live = true;
  const off = onChildAdded(query(ref(r.db, roomPath(r.roomId, 'messages')), orderByChild('ts')), (child) => {
    const value = child.val() as { data?: unknown; sender?: unknown; ts?: unknown } | null;
    if (!value) return;
    const decrypted = (async () => {
      try {
        return await decryptTextAsync(base64ToBytes(String(value.data ?? '')), r.key);
      } catch {
        return DECRYPTION_ERROR_TEXT;
      }
    })();
    queue = queue.then(async () => {
      const text = await decrypted;
      if (!live) return;
      try {
        const sender: Role = value.sender === 'joiner' ? 'joiner' : 'creator';
        callback({ id: child.key ?? '', text, sender, timestamp: typeof value.ts === 'number' ? value.ts : 0, isMine: sender === r.role });
      } catch (error) {
        log.error('Error processing message:', error);
      }
    });
  });
  return remember(() => {
    live = false;
    off();
  });
}

export function subscribeToPartnerPresence(callback: (online: boolean) => void): () => void {
  const r = room;
  if (!r) return () => {};
  return remember(onValue(ref(r.db, roomPath(r.roomId, `presence/${partnerOf(r.role)}`)), (snap) => callback(snap.val() === true)));
}

export function subscribeToRoomStatus(callback: (status: RoomStatus) => void): () => void {
  const r = room;
  if (!r) return () => {};
  return remember(
    onValue(ref(r.db, roomPath(r.roomId, 'meta/status')), (snap) => {
      if (snap.exists()) callback(snap.val() as RoomStatus);
    }),
  );
}

export async function leaveRoom(): Promise<void> {
  const r = room;
  if (!r) return;
  try {
    const own = ref(r.db, roomPath(r.roomId, `presence/${r.role}`));
    await remove(own);
    const partner = await get(ref(r.db, roomPath(r.roomId, `presence/${partnerOf(r.role)}`)));
    await update(ref(r.db, roomPath(r.roomId, 'meta')), { status: 'ended' });
    // The last one out takes the history with them; the ended meta stays as the room's marker, so
    // the room can never be opened again with a free seat.
    if (partner.val() !== true) await remove(ref(r.db, roomPath(r.roomId, 'messages')));
  } catch (error) {
    log.error('Error during disconnect:', messageOrNull(error) ?? error);
  } finally {
    room = null;
    for (const unsubscribe of unsubscribers) {
      try {
        unsubscribe();
      } catch {
        /* already gone */
      }
    }
    unsubscribers = [];
  }
}
