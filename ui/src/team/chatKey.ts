// Chat keys and the room id derived from one.
import { sha256 } from '@noble/hashes/sha256';
import { bytesToHex } from '@noble/hashes/utils';

export const CHAT_KEY_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
export const CHAT_KEY_LENGTH = 6;
/** The largest multiple of 62 a byte can hold: bytes at or above it are drawn again. */
const LIMIT = 256 - (256 % CHAT_KEY_ALPHABET.length);

/** A new key: six characters drawn without bias from the platform's cryptographic source. */
export function generateChatKey(random: (bytes: Uint8Array) => void = (b) => crypto.getRandomValues(b)): string {
  let key = '';
  const pool = new Uint8Array(16);
  while (key.length < CHAT_KEY_LENGTH) {
    random(pool);
    for (const byte of pool) {
      if (byte >= LIMIT) continue;
      key += CHAT_KEY_ALPHABET[byte % CHAT_KEY_ALPHABET.length];
      if (key.length === CHAT_KEY_LENGTH) break;
    }
  }
  return key;
}

/** The first 16 characters of the hexadecimal SHA-256 of the key's UTF-8 bytes. */
export function deriveRoomId(key: string): string {
  return bytesToHex(sha256(new TextEncoder().encode(key))).slice(0, 16);
}

/** Exactly six letters or digits. */
export const isChatKey = (key: string): boolean => /^[A-Za-z0-9]{6}$/.test(key);
